/*
 * Makes or refreshes digital and limit alarm definitions through one template: an empty pointer
 * gets a new object, while a filled one keeps its object and takes over the new row's values.
 */
#include "runtime/configload/OPCAlarmDefinition.h"

#include "runtime/core/CreateComObject.h"

namespace {

template <class TInterface, class TRecord>
HRESULT CreateDefinition(const TRecord& record, CComPtr<TInterface>& definition) {
  using Definition = COPCAlarmDefinition<TInterface, TRecord>;
  if (!definition) {
    // A failed creation returns before Configure, so the row is not written through an empty
    // pointer.
    const HRESULT hr = CreateComObject<Definition, TInterface>(&definition);
    if (FAILED(hr)) return hr;
  }
  // Every definition in the maps is made here, so the object behind the interface is ours.
  static_cast<Definition*>(definition.p)->Configure(record);
  return S_OK;
}

}  // namespace

HRESULT CreateDigitalAlarmDefinition(const CDigitalAlarmDefinitionsAccessor& record,
                                     CComPtr<IKeldaDigitalAlarmDefinition>& definition) {
  return CreateDefinition(record, definition);
}

HRESULT CreateLimitAlarmDefinition(const CLimitAlarmDefinitionsAccessor& record,
                                   CComPtr<IKeldaLimitAlarmDefinition>& definition) {
  return CreateDefinition(record, definition);
}
