#pragma once
// An alarm definition holding its row's values. A reload configures the same object again, so
// whoever holds it sees the new values; readers get a consistent copy under the object's lock.

#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "runtime/configload/IKeldaAlarmDefinition.h"

template <class TInterface, class TRecord>
class COPCAlarmDefinition : public CComObjectRootEx<CComMultiThreadModel>, public TInterface {
 public:
  BEGIN_COM_MAP(COPCAlarmDefinition)
  COM_INTERFACE_ENTRY(TInterface)
  END_COM_MAP()

  STDMETHOD(GetID)(LONG* id) override {
    if (id == nullptr) return E_POINTER;
    std::lock_guard lock(m_mutex);
    *id = m_record.m_ID;
    return S_OK;
  }
  STDMETHOD(GetDefinition)(TRecord* definition) override {
    if (definition == nullptr) return E_POINTER;
    std::lock_guard lock(m_mutex);
    *definition = m_record;
    return S_OK;
  }

  void Configure(const TRecord& record) {
    std::lock_guard lock(m_mutex);
    m_record = record;
  }

 private:
  std::mutex m_mutex;
  TRecord m_record{};
};

// Configures definition from the row, first creating it when the pointer is empty.
HRESULT CreateDigitalAlarmDefinition(const CDigitalAlarmDefinitionsAccessor& record,
                                     CComPtr<IKeldaDigitalAlarmDefinition>& definition);
HRESULT CreateLimitAlarmDefinition(const CLimitAlarmDefinitionsAccessor& record,
                                   CComPtr<IKeldaLimitAlarmDefinition>& definition);
