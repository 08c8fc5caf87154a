#pragma once
// The standard enumerators of strings, objects and GUIDs.

#include "platform/com/unknown.h"

struct IEnumString : IUnknown {
  QUARNEL_INTERFACE_ID(0x00000101, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  // Strings are task memory, freed by the caller.
  STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumString** ppenum) PURE;

 protected:
  ~IEnumString() = default;
};
inline constexpr const IID& IID_IEnumString = IEnumString::kIid;
using LPENUMSTRING = IEnumString*;

struct IEnumUnknown : IUnknown {
  QUARNEL_INTERFACE_ID(0x00000100, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumUnknown** ppenum) PURE;

 protected:
  ~IEnumUnknown() = default;
};
inline constexpr const IID& IID_IEnumUnknown = IEnumUnknown::kIid;
using LPENUMUNKNOWN = IEnumUnknown*;

struct IEnumGUID : IUnknown {
  QUARNEL_INTERFACE_ID(0x0002E000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  STDMETHOD(Next)(ULONG celt, GUID* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumGUID** ppenum) PURE;

 protected:
  ~IEnumGUID() = default;
};
inline constexpr const IID& IID_IEnumGUID = IEnumGUID::kIid;
using IEnumCLSID = IEnumGUID;
