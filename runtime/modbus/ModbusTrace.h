#pragma once
// Traces of the Modbus engine through component 0's trace service; nothing when there is no component.

#include <string>

#include "platform/com/ComPtr.h"
#include "runtime/core/process/IKeldaComponent.h"

inline constexpr DWORD kModbusTraceFailure = 800;
inline constexpr DWORD kModbusTraceTransaction = 400;

// Component 0, or null.
CComPtr<IKeldaComponent> ModbusTraceComponent();

void ModbusTrace(LPCWSTR text, DWORD level);

// Traces the text that makeText builds, building it only when a component writes that level: a
// transaction's frame dump costs more than the transaction's own work.
template <class MakeText>
void ModbusTraceBuilt(DWORD level, MakeText makeText) {
  const CComPtr<IKeldaComponent> component = ModbusTraceComponent();
  if (component && component->IsTraced(level) == S_OK) component->Trace(std::wstring(makeText()).c_str(), level);
}
