#pragma once
// An event category: its id, its event type, its description and the attributes (id, name and
// declared type) that its events may carry. Filled while it is made and only read afterwards,
// from any thread, so it takes no lock. A plain category has no condition names.

#include <map>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/util/StatisticsCounts.h"

class COPCEventCategory : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaEventCategory {
 public:
  BEGIN_COM_MAP(COPCEventCategory)
  COM_INTERFACE_ENTRY(IKeldaEventCategory)
  END_COM_MAP()

  COPCEventCategory();
  ~COPCEventCategory() override;

  STDMETHOD(GetDescription)(LPWSTR* description) override;
  STDMETHOD(GetID)(DWORD* id) override;
  STDMETHOD(GetEventType)(DWORD* eventType) override;
  // E_INVALIDARG: only condition categories have condition names.
  STDMETHOD(QueryConditionNames)(DWORD* count, LPWSTR** names) override;
  STDMETHOD(QueryEventAttributes)(DWORD* count, DWORD** ids, LPWSTR** names, VARTYPE** types) override;
  STDMETHOD(SetID)(DWORD id) override;
  STDMETHOD(SetDescription)(LPCWSTR description) override;
  STDMETHOD(SetEventType)(DWORD eventType) override;
  STDMETHOD(GetAttributeType)(DWORD attributeID, VARTYPE* type) override;
  STDMETHOD(AddAttribute)(DWORD attributeID, LPCWSTR name, VARTYPE type) override;

  static CInstanceCount& Count();

 private:
  struct SAttribute {
    std::wstring name;
    VARTYPE type;
  };

  DWORD m_id = 0;
  DWORD m_eventType = 0;
  std::wstring m_description;
  std::map<DWORD, SAttribute> m_attributes;
};

// The ids of a category's attributes, in ascending order.
HRESULT GetCategoryAttributeIds(IKeldaEventCategory* category, std::vector<DWORD>* ids);
