#pragma once
// A folder of the memory address space (ports, devices, user and template folders, the root).

#include "platform/com/unknown.h"

struct IKeldaMemoryFolder : IUnknown {
  QUARNEL_INTERFACE_ID(0x94141E60, 0x7768, 0x4AEE, 0x9C, 0xD2, 0x57, 0x5A, 0x4C, 0xD2, 0x8D, 0x36);
  STDMETHOD(GetText)(LPWSTR* text) PURE;
  STDMETHOD(GetSimulate)(LONG* simulate) PURE;
  // S_OK when this folder or a folder above it simulates, else S_FALSE.
  STDMETHOD(IsSimulated)() PURE;

 protected:
  ~IKeldaMemoryFolder() = default;
};
inline constexpr const IID& IID_IKeldaMemoryFolder = IKeldaMemoryFolder::kIid;

// Marks the one root of an address space; no operations of its own.
struct IKeldaMemoryRoot : IUnknown {
  QUARNEL_INTERFACE_ID(0xAE15A017, 0xA4F0, 0x46AC, 0xAB, 0xD2, 0x9D, 0x3B, 0x62, 0x5E, 0xF8, 0x01);

 protected:
  ~IKeldaMemoryRoot() = default;
};
inline constexpr const IID& IID_IKeldaMemoryRoot = IKeldaMemoryRoot::kIid;
