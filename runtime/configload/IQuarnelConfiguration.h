#pragma once
// The product's addition to the configuration: the device-parameters objects by row ID.

#include "platform/com/unknown.h"

struct IQuarnelDeviceParameters;

struct IQuarnelConfiguration : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x47, 0x02);
  // E_FAIL for an ID without a row, the out-parameter untouched.
  STDMETHOD(GetDeviceParameters)(LONG id, IQuarnelDeviceParameters** parameters) PURE;

 protected:
  ~IQuarnelConfiguration() = default;
};
