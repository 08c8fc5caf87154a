#pragma once
// An event category: its id, its event type and the attributes (with their types) that its events
// may carry. Filled when made and only read afterwards, so it takes no lock.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "runtime/core/IKeldaEvent.h"

class COPCEventCategory : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaEventCategory {
 public:
  BEGIN_COM_MAP(COPCEventCategory)
  COM_INTERFACE_ENTRY(IKeldaEventCategory)
  END_COM_MAP()

  struct SAttribute {
    DWORD id;
    VARTYPE type;
  };

  // A category with its attributes; E_FAIL when an attribute id comes twice.
  static HRESULT Create(DWORD id, DWORD eventType, const std::vector<SAttribute>& attributes,
                        IKeldaEventCategory** category);

  STDMETHOD(GetID)(DWORD* id) override;
  STDMETHOD(GetEventType)(DWORD* eventType) override;
  STDMETHOD(GetAttributeType)(DWORD attributeID, VARTYPE* type) override;

 private:
  DWORD m_id = 0;
  DWORD m_eventType = 0;
  std::map<DWORD, VARTYPE> m_attributes;
};
