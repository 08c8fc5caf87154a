#pragma once
// The parameters of a custom device model (a row of "DeviceParameters"), kept by the configuration and
// shared by every device that names them, in the layout of the built-in model tables so that a device
// copies them unchanged. Flags are -1 for true, 0 for false. The slot order of the methods is part of
// the interface.

#include "platform/com/unknown.h"
#include "runtime/modbus/DeviceModelTable.h"

struct IQuarnelDeviceParameters : IUnknown {
  QUARNEL_INTERFACE_ID(0x1C4A9E37, 0x52B8, 0x4D06, 0x9E, 0x1F, 0x73, 0xA2, 0x0B, 0x6D, 0xC5, 0x91);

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
inline constexpr const IID& IID_IQuarnelDeviceParameters = IQuarnelDeviceParameters::kIid;
