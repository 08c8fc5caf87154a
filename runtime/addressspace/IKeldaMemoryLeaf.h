#pragma once
// A leaf (item) of the memory address space: types, rights, ranges and the OPC item properties.
// Texts are task-allocator copies; E_NOTIMPL where a leaf class has no such value.

#include "platform/automation/oleauto.h"
#include "platform/com/unknown.h"

struct IKeldaTag;
struct COPCBranchPos;

struct IKeldaMemoryLeaf : IUnknown {
  QUARNEL_INTERFACE_ID(0x06E915AA, 0xD4EA, 0x4889, 0xB9, 0x10, 0x24, 0x5C, 0xEF, 0xBE, 0xD4, 0x3B);
  // E_NOTIMPL lets the address space make the tag.
  STDMETHOD(CreateLeafTag)(DWORD count, COPCBranchPos** path, IKeldaTag** tag) PURE;
  STDMETHOD(GetAccessRights)(LONG* rights) PURE;
  STDMETHOD(GetDataType)(BOOL device, VARTYPE* type) PURE;
  STDMETHOD(GetCloseLabel)(LPWSTR* text) PURE;
  STDMETHOD(GetDescription)(LPWSTR* text) PURE;
  STDMETHOD(GetEUUnits)(LPWSTR* text) PURE;
  STDMETHOD(GetHighEU)(double* value) PURE;
  STDMETHOD(GetLowEU)(double* value) PURE;
  STDMETHOD(GetHighIR)(double* value) PURE;
  STDMETHOD(GetLowIR)(double* value) PURE;
  STDMETHOD(GetOpenLabel)(LPWSTR* text) PURE;
  STDMETHOD(GetDefaultDisplay)(LPWSTR* text) PURE;
  STDMETHOD(GetForegroundColor)(LONG* color) PURE;
  STDMETHOD(GetBackgroundColor)(LONG* color) PURE;
  STDMETHOD(GetBlink)(LONG* blink) PURE;
  STDMETHOD(GetBmpFile)(LPWSTR* text) PURE;
  STDMETHOD(GetSoundFile)(LPWSTR* text) PURE;
  STDMETHOD(GetHtmlFile)(LPWSTR* text) PURE;
  STDMETHOD(GetAviFile)(LPWSTR* text) PURE;
  STDMETHOD(GetStateFlags)(DWORD* flags) PURE;
  STDMETHOD(GetTimeZone)(LONG* bias) PURE;
  STDMETHOD(SetDataType)(BOOL device, VARTYPE type) PURE;
  STDMETHOD(SetAccessRights)(LONG rights) PURE;
  // 0.0: the leaf has no rate of its own.
  STDMETHOD(GetScanRate)(float* rate) PURE;
  STDMETHOD(GetItemFlags)(DWORD unused, DWORD* flags) PURE;
  // S_OK when supported, S_FALSE when not.
  STDMETHOD(SupportsProperty)(DWORD propertyId) PURE;
  // OPC_E_INVALID_PID, with the value left VT_EMPTY, for an unknown property.
  STDMETHOD(ReadPropertyValue)(DWORD propertyId, LCID unused, VARIANT* value) PURE;
  // Marks the leaf removed whatever the arguments.
  STDMETHOD(Invalidate)(LONG recurse, LONG self) PURE;
  STDMETHOD(GetEUType)(LONG* type) PURE;
  STDMETHOD(GetEUInfo)(VARIANT* info) PURE;
  // As IKeldaTag::GetEURange for this leaf's GetEUInfo.
  STDMETHOD(GetEURange)(double* low, double* high) PURE;

 protected:
  ~IKeldaMemoryLeaf() = default;
};
inline constexpr const IID& IID_IKeldaMemoryLeaf = IKeldaMemoryLeaf::kIid;
