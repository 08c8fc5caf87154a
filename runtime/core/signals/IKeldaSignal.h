#pragma once
// Simulation signals: values computed from the clock (or counted, or stored) that stand in for a
// device's values, and the wrapper through which the configuration hands them to tags.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

// Signal types of the configuration's signal rows.
inline constexpr LONG kSignalReadCount = 0;
inline constexpr LONG kSignalWriteCount = 1;
inline constexpr LONG kSignalRandom = 2;
inline constexpr LONG kSignalRamp = 3;
inline constexpr LONG kSignalSine = 4;
inline constexpr LONG kSignalSquare = 5;
inline constexpr LONG kSignalTriangle = 6;
inline constexpr LONG kSignalStep = 7;

// Every signal. Out-values must hold valid VARIANTs, which are replaced.
struct IKeldaSignalBaseType : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x01);
  STDMETHOD(Read)(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) PURE;
  STDMETHOD(Write)(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) PURE;
  // OPC_E_DEADBANDNOTSUPPORTED for a key other than 0 (a signal has no properties), else the value.
  STDMETHOD(ReadChecked)(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) PURE;
  STDMETHOD(WriteChecked)(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) PURE;
  STDMETHOD(GetValue)(FILETIME* timeStamp, WORD* quality, VARIANT* value) PURE;
  STDMETHOD(SetValue)(FILETIME timeStamp, WORD quality, const VARIANT* value) PURE;

 protected:
  ~IKeldaSignalBaseType() = default;
};
inline constexpr const IID& IID_IKeldaSignalBaseType = IKeldaSignalBaseType::kIid;

struct IKeldaLocatedSignal : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x02);
  STDMETHOD(SetOffset)(double offset) PURE;
  STDMETHOD(SetAmplitude)(double amplitude) PURE;

 protected:
  ~IKeldaLocatedSignal() = default;
};
inline constexpr const IID& IID_IKeldaLocatedSignal = IKeldaLocatedSignal::kIid;

struct IKeldaPeriodicSignal : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x03);
  STDMETHOD(SetPeriod)(double seconds) PURE;
  STDMETHOD(SetPhase)(double phase) PURE;

 protected:
  ~IKeldaPeriodicSignal() = default;
};
inline constexpr const IID& IID_IKeldaPeriodicSignal = IKeldaPeriodicSignal::kIid;

struct IKeldaSplitSignal : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x04);
  // The fraction of the period at which the signal changes.
  STDMETHOD(SetSplit)(double split) PURE;

 protected:
  ~IKeldaSplitSignal() = default;
};
inline constexpr const IID& IID_IKeldaSplitSignal = IKeldaSplitSignal::kIid;

struct IKeldaStepSignal : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x05);
  STDMETHOD(SetSteps)(LONG steps) PURE;

 protected:
  ~IKeldaStepSignal() = default;
};
inline constexpr const IID& IID_IKeldaStepSignal = IKeldaStepSignal::kIid;

struct IKeldaMemorySignal : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x06);
  // Value VT_R8 x, quality good, time stamp now.
  STDMETHOD(SetInitialValue)(double x) PURE;

 protected:
  ~IKeldaMemorySignal() = default;
};
inline constexpr const IID& IID_IKeldaMemorySignal = IKeldaMemorySignal::kIid;

// The wrapper that tags keep: a reload replaces the signal object behind it.
struct IKeldaSignal : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x46, 0x07);
  STDMETHOD(SetSignal)(LONG type, IKeldaSignalBaseType* signal) PURE;
  // The type and the object with a reference added; E_FAIL while there is none.
  STDMETHOD(GetSignal)(LONG* type, IKeldaSignalBaseType** signal) PURE;
  STDMETHOD(Read)(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) PURE;
  STDMETHOD(Write)(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) PURE;

 protected:
  ~IKeldaSignal() = default;
};
inline constexpr const IID& IID_IKeldaSignal = IKeldaSignal::kIid;
