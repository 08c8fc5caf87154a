#pragma once
// A custom device model read from one DeviceParameters row, in the layout of the built-in model
// tables so that a device copies it unchanged. Flags are -1 for true, 0 for false.

#include "platform/com/unknown.h"

// 0 model number (0: custom); 1..4 most coils, discrete inputs, holding and input registers per
// read; 5..8 the 484 program, 484 poll, general program and general poll functions supported;
// 9, 10 most coils and registers per write; 11 program buffer size; 12 extended memory size;
// 13 no column (0).
struct DeviceModelLimits {
  LONG values[14];
};

// 0 model number (0); 1..21 diagnostic codes 00 to 20 supported.
struct DeviceDiagnosticCodes {
  LONG values[22];
};

struct IQuarnelDeviceParameters : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x47, 0x01);
  STDMETHOD(SetModelLimits)(const DeviceModelLimits* limits) PURE;
  STDMETHOD(SetDiagnosticCodes)(const DeviceDiagnosticCodes* codes) PURE;
  STDMETHOD(GetModelLimits)(DeviceModelLimits* limits) PURE;
  STDMETHOD(GetDiagnosticCodes)(DeviceDiagnosticCodes* codes) PURE;
  STDMETHOD(SetWordSwap)(LONG value) PURE;
  STDMETHOD(GetWordSwap)(LONG* value) PURE;
  STDMETHOD(GetSwapBits)(LONG* value) PURE;
  STDMETHOD(SetSwapBits)(LONG value) PURE;

 protected:
  ~IQuarnelDeviceParameters() = default;
};
