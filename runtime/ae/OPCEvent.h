#pragma once
// A simple event record, and the base of the tracking and condition records: filled by one thread
// through the setters, then offered to the subscriptions, which may read it at the same time.

#include <map>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/sync.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/util/StatisticsCounts.h"

class COPCEvent : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaEvent {
 public:
  BEGIN_COM_MAP(COPCEvent)
  COM_INTERFACE_ENTRY(IKeldaEvent)
  END_COM_MAP()

  COPCEvent();
  ~COPCEvent() override;

  STDMETHOD(GetAreas)(LPWSTR* areas) override;
  STDMETHOD(GetCategory)(IKeldaEventCategory** category) override;
  STDMETHOD(GetEventStruct)(DWORD count, const DWORD* attributeIDs, ONEVENTSTRUCT* event) override;
  STDMETHOD(SetAreas)(LPCWSTR areas) override;
  STDMETHOD(SetAttribute)(DWORD attributeID, const VARIANT* value) override;
  STDMETHOD(SetCategory)(IKeldaEventCategory* category) override;
  STDMETHOD(SetEventType)(DWORD eventType) override;
  STDMETHOD(SetMessage)(LPCWSTR message) override;
  STDMETHOD(SetSeverity)(DWORD severity) override;
  STDMETHOD(SetSource)(LPCWSTR source) override;
  STDMETHOD(SetTime)(const FILETIME* time) override;

  static CInstanceCount& Count();

 protected:
  // Under the lock: the derived records' own fields; a failure clears the record.
  virtual HRESULT FillOwnFields(ONEVENTSTRUCT*) { return S_OK; }
  HRESULT StoreText(std::wstring* field, LPCWSTR text);

  CRITICAL_SECTION m_lock;

 private:
  HRESULT FillCommonFields(DWORD count, const DWORD* attributeIDs, ONEVENTSTRUCT* event);

  std::wstring m_source;
  std::wstring m_areas;
  FILETIME m_time{};
  std::wstring m_message;
  DWORD m_eventType = 0;
  CComPtr<IKeldaEventCategory> m_category;
  DWORD m_severity = 0;
  std::map<DWORD, CComVariant> m_attributes;
};
