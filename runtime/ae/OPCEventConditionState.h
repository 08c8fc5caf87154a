#pragma once
// A condition state: one condition applied to one source (see IKeldaEventConditionState for the
// lock and its order). It starts enabled, acknowledged and inactive; its alarm item drives it in
// update brackets, and the outermost bracket that closes with changes fires one condition event
// with exactly that bracket's change bits.
//
// Its cookie, which clients send back to acknowledge, is drawn from a process-wide counter: never
// 0 and never the cookie of another live state, so a cookie from before an A&E restart is refused.

#include <map>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/sync.h"
#include "runtime/ae/IKeldaEventConditionState.h"
#include "runtime/core/util/StatisticsCounts.h"

class COPCEventConditionState : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaEventConditionState {
 public:
  BEGIN_COM_MAP(COPCEventConditionState)
  COM_INTERFACE_ENTRY(IKeldaEventConditionState)
  END_COM_MAP()

  COPCEventConditionState();
  ~COPCEventConditionState() override;

  // Draws the cookie.
  HRESULT FinalConstruct();

  STDMETHOD(Acknowledge)(LPCWSTR acknowledgerID, LPCWSTR comment, const FILETIME* activeTime, DWORD cookie) override;
  STDMETHOD(Activate)(LPCWSTR subCondition, const FILETIME* time) override;
  STDMETHOD(GetActive)(BOOL* active) override;
  STDMETHOD(GetConditionName)(LPWSTR* name) override;
  STDMETHOD(GetConditionStateStruct)(DWORD count, const DWORD* attributeIDs, OPCCONDITIONSTATE* state) override;
  STDMETHOD(Deactivate)(const FILETIME* time) override;
  STDMETHOD(BeginUpdate)() override;
  STDMETHOD(CreateConditionEvent)(IKeldaEvent** event) override;
  STDMETHOD(SetAckRequired)(BOOL required) override;
  STDMETHOD(SetAEComponent)(IKeldaAEComponent* component) override;
  STDMETHOD(SetAreas)(LPCWSTR areas) override;
  STDMETHOD(SetAttribute)(DWORD attributeID, const VARIANT* value) override;
  STDMETHOD(SetCategory)(IKeldaEventCategory* category) override;
  STDMETHOD(SetCondition)(IKeldaEventCondition* condition) override;
  STDMETHOD(SetMessage)(LPCWSTR message) override;
  STDMETHOD(SetQuality)(WORD quality) override;
  STDMETHOD(SetSeverity)(DWORD severity) override;
  STDMETHOD(SetSource)(LPCWSTR source) override;
  STDMETHOD(SetEventTime)(const FILETIME* time) override;
  STDMETHOD(EndUpdate)() override;
  STDMETHOD(ApplyAcknowledge)(LPCWSTR acknowledgerID, LPCWSTR comment) override;
  STDMETHOD(SetReturnToNormal)(DWORD severity, BOOL messageEnabled, LPCWSTR message) override;
  STDMETHOD(SetSubConditionDefinition)(LPCWSTR subCondition, LPCWSTR definition) override;
  STDMETHOD(SetSubConditionSeverity)(LPCWSTR subCondition, DWORD severity) override;
  STDMETHOD(SetSubConditionDescription)(LPCWSTR subCondition, LPCWSTR description) override;
  STDMETHOD(GetAttribute)(DWORD attributeID, VARIANT* value) override;
  STDMETHOD(Unacknowledge)() override;
  STDMETHOD(GetSource)(LPWSTR* source) override;
  STDMETHOD(GetAcked)(BOOL* acked) override;
  STDMETHOD(ActivateDefault)(const FILETIME* time) override;
  STDMETHOD(SetCookie)(DWORD cookie) override;
  STDMETHOD(RouteAcknowledge)(LPCWSTR acknowledgerID, LPCWSTR comment) override;

  // The condition's sub-condition with this state's overrides; E_FAIL for an unknown one.
  HRESULT GetSubConditionInfo(LPCWSTR name, std::wstring* definition, DWORD* severity, std::wstring* description);
  DWORD GetCookie();

  static CInstanceCount& Count();

 private:
  // The helpers below run under the lock.
  WORD StateBits() const;
  void SetAckedFlag(BOOL acked);
  void SetActiveFlag(BOOL active, const FILETIME& time);
  void ApplySeverity(DWORD severity);
  void ApplyMessage(const std::wstring& message);
  HRESULT FillConditionState(DWORD count, const DWORD* attributeIDs, OPCCONDITIONSTATE* state);
  HRESULT FillSubConditions(OPCCONDITIONSTATE* state);
  HRESULT FireConditionEvent();

  IKeldaAEComponent* m_aeComponent = nullptr;
  CComPtr<IKeldaEventCondition> m_condition;
  DWORD m_returnSeverity = 0;
  BOOL m_returnMessageEnabled = FALSE;
  std::wstring m_returnMessage;
  std::wstring m_defaultSubCondition;
  std::map<std::wstring, std::wstring> m_definitionOverrides;
  std::map<std::wstring, std::wstring> m_descriptionOverrides;
  std::map<std::wstring, DWORD> m_severityOverrides;
  DWORD m_cookie = 0;
  BOOL m_active = FALSE;
  BOOL m_enabled = TRUE;
  BOOL m_acked = TRUE;
  std::wstring m_activeSubCondition;
  std::wstring m_ascDefinition;
  DWORD m_ascSeverity = 0;
  std::wstring m_ascDescription;
  WORD m_quality = 0xC0;
  FILETIME m_lastAckTime{};
  FILETIME m_subCondLastActive{};
  FILETIME m_condLastActive{};
  FILETIME m_condLastInactive{};
  std::wstring m_acknowledgerID;
  std::wstring m_comment;
  std::map<DWORD, CComVariant> m_attributes;
  DWORD m_depth = 0;
  WORD m_changeMask = 0;
  FILETIME m_eventTime{};
  CComPtr<IKeldaEventCategory> m_category;
  std::wstring m_source;
  std::wstring m_areas;
  std::wstring m_message;
  DWORD m_severity = 0;
  BOOL m_ackRequired = FALSE;
  BOOL m_eventAckRequired = FALSE;
  CRITICAL_SECTION m_lock;
};
