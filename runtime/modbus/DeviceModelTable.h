#pragma once
// The Modbus controller models a device can be: their request limits (the block that the table
// "DeviceParameters" holds for custom devices) and their diagnostic-code flags. Both tables end with a
// row whose model code is 0; a model without a row takes the last row ("Other (any)").

#include "platform/kernel/types.h"

inline constexpr LONG kDeviceModelCustom = 0;

// In the column order of "DeviceParameters".
struct DeviceModelLimits {
  LONG modelCode;
  LONG readCoilStatusMaxCoils;
  LONG readInputStatusMaxInputs;
  LONG readHoldingRegistersMaxRegisters;
  LONG readInputRegistersMaxRegisters;
  LONG program484Supported;
  LONG poll484Supported;
  LONG programGeneralSupported;
  LONG pollGeneralSupported;
  LONG forceMultipleCoilsMaxCoils;
  LONG loadMultipleRegistersMaxRegisters;
  LONG programBufferSize;
  LONG extendedMemorySize;
  LONG blockSize;
};

// The model code, then one flag per diagnostic code 00 to 20.
struct DeviceDiagnosticCodes {
  LONG modelCode;
  LONG codes[21];
};

extern const DeviceModelLimits DeviceModelTable[];
extern const DeviceDiagnosticCodes DeviceDiagnosticsTable[];

// The row of model, or the last row when it has none.
DeviceModelLimits FindModelLimits(LONG model);
DeviceDiagnosticCodes FindDiagnosticCodes(LONG model);
