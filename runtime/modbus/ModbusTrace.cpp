/*
 * Looks component 0 up anew for each trace; plain text takes the same level check as built text.
 */
#include "runtime/modbus/ModbusTrace.h"

#include "runtime/core/process/OPCModule.h"

CComPtr<IKeldaComponent> ModbusTraceComponent() {
  CComPtr<IKeldaComponent> component;
  if (_pOPCModule != nullptr) _pOPCModule->FindComponent(0, &component);
  return component;
}

void ModbusTrace(LPCWSTR text, DWORD level) {
  ModbusTraceBuilt(level, [text] { return text; });
}
