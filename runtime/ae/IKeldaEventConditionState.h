#pragma once
// One condition applied to one source: the live OPC condition that its alarm item drives through
// update brackets and that clients read, refresh and acknowledge.
//
// The state has one re-entrant lock. Every reader and Acknowledge take it for their call; a
// bracket holds it from the outermost BeginUpdate to its EndUpdate, so whoever drives a bracket
// calls EndUpdate once for every BeginUpdate, on the same thread. Lock order: alarm group, alarm
// item, state, then the A&E component's client lock and the subscriptions' locks (the event of a
// closing bracket is fired under the state's lock).

#include "opc/opc_ae.h"
#include "runtime/ae/IKeldaEventCondition.h"
#include "runtime/core/interfaces/IKeldaEvent.h"

struct IKeldaEventConditionState : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x13);
  // A client's acknowledgement: OPC_S_ALREADYACKED when acknowledged (nothing checked further),
  // OPC_E_INVALIDTIME when the time is not the sub-condition's last active time, E_INVALIDARG for
  // another cookie; else routed through the A&E component.
  STDMETHOD(Acknowledge)(LPCWSTR acknowledgerID, LPCWSTR comment, const FILETIME* activeTime, DWORD cookie) PURE;
  // E_FAIL for a sub-condition the condition lacks (the flags changed before stay changed).
  STDMETHOD(Activate)(LPCWSTR subCondition, const FILETIME* time) PURE;
  STDMETHOD(GetActive)(BOOL* active) PURE;
  STDMETHOD(GetConditionName)(LPWSTR* name) PURE;  // task memory
  // Fills a cleared structure (task memory) with the requested attributes.
  STDMETHOD(GetConditionStateStruct)(DWORD count, const DWORD* attributeIDs, OPCCONDITIONSTATE* state) PURE;
  STDMETHOD(Deactivate)(const FILETIME* time) PURE;
  // Opens a bracket (the outermost one clears the change mask) and takes the state's lock.
  STDMETHOD(BeginUpdate)() PURE;
  // The state's present condition event, whatever the change mask.
  STDMETHOD(CreateConditionEvent)(IKeldaEvent** event) PURE;
  STDMETHOD(SetAckRequired)(BOOL required) PURE;
  // Kept without a reference.
  STDMETHOD(SetAEComponent)(IKeldaAEComponent* component) PURE;
  STDMETHOD(SetAreas)(LPCWSTR areas) PURE;
  STDMETHOD(SetAttribute)(DWORD attributeID, const VARIANT* value) PURE;
  // Every attribute of the category starts empty.
  STDMETHOD(SetCategory)(IKeldaEventCategory* category) PURE;
  STDMETHOD(SetCondition)(IKeldaEventCondition* condition) PURE;
  STDMETHOD(SetMessage)(LPCWSTR message) PURE;
  STDMETHOD(SetQuality)(WORD quality) PURE;
  STDMETHOD(SetSeverity)(DWORD severity) PURE;
  STDMETHOD(SetSource)(LPCWSTR source) PURE;
  STDMETHOD(SetEventTime)(const FILETIME* time) PURE;
  // Closes a bracket and leaves the lock; the outermost one fires the condition event when
  // anything changed (the result of the firing, else S_OK).
  STDMETHOD(EndUpdate)() PURE;
  // Acknowledged in one bracket, with the acknowledger and the comment.
  STDMETHOD(ApplyAcknowledge)(LPCWSTR acknowledgerID, LPCWSTR comment) PURE;
  // Severity (0: unchanged) and message given when the condition returns to normal.
  STDMETHOD(SetReturnToNormal)(DWORD severity, BOOL messageEnabled, LPCWSTR message) PURE;
  // This state's own values of a sub-condition, over the condition's.
  STDMETHOD(SetSubConditionDefinition)(LPCWSTR subCondition, LPCWSTR definition) PURE;
  STDMETHOD(SetSubConditionSeverity)(LPCWSTR subCondition, DWORD severity) PURE;
  STDMETHOD(SetSubConditionDescription)(LPCWSTR subCondition, LPCWSTR description) PURE;
  // E_FAIL when the state holds no value for the id.
  STDMETHOD(GetAttribute)(DWORD attributeID, VARIANT* value) PURE;
  STDMETHOD(Unacknowledge)() PURE;
  STDMETHOD(GetSource)(LPWSTR* source) PURE;  // task memory
  STDMETHOD(GetAcked)(BOOL* acked) PURE;
  STDMETHOD(ActivateDefault)(const FILETIME* time) PURE;
  // E_INVALIDARG for 0 or a cookie another live state has.
  STDMETHOD(SetCookie)(DWORD cookie) PURE;
  STDMETHOD(RouteAcknowledge)(LPCWSTR acknowledgerID, LPCWSTR comment) PURE;

 protected:
  ~IKeldaEventConditionState() = default;
};
inline constexpr const IID& IID_IKeldaEventConditionState = IKeldaEventConditionState::kIid;
