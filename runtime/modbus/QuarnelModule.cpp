/*
 * Creates a new component object for id 0; other ids get E_FAIL and a null pointer.
 */
#include "runtime/modbus/QuarnelModule.h"

#include "runtime/core/util/CreateComObject.h"
#include "runtime/modbus/QuarnelComponent.h"

HRESULT CQuarnelModule::CreateComponent(DWORD id, IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  *component = nullptr;
  if (id != 0) return E_FAIL;
  return CreateComObject<CQuarnelComponent>(component);
}
