#pragma once
// A condition: its name and its sub-conditions, each with a definition, a severity and a
// description. Filled when made and only read afterwards.

#include "platform/com/unknown.h"

struct IKeldaEventCondition : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x10);
  // A sub-condition with an empty definition and description and severity 0.
  STDMETHOD(AddSubCondition)(LPCWSTR name) PURE;
  STDMETHOD(GetName)(LPWSTR* name) PURE;  // task memory
  // E_FAIL for an unknown sub-condition; strings in task memory.
  STDMETHOD(GetSubCondition)(LPCWSTR name, LPWSTR* definition, DWORD* severity, LPWSTR* description) PURE;
  // The sub-condition names in code-unit order (task memory).
  STDMETHOD(QuerySubConditionNames)(DWORD* count, LPWSTR** names) PURE;
  STDMETHOD(SetName)(LPCWSTR name) PURE;
  // Adds the sub-condition, or replaces its three values.
  STDMETHOD(SetSubCondition)(LPCWSTR name, LPCWSTR definition, DWORD severity, LPCWSTR description) PURE;

 protected:
  ~IKeldaEventCondition() = default;
};
inline constexpr const IID& IID_IKeldaEventCondition = IKeldaEventCondition::kIid;
