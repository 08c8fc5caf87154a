#pragma once
// What a product tag asks of the write operation that serves it: it records the addresses of its value
// while the batch is collected, and places its registers or coils into the requests when it completes.
// The slot order of the methods is part of the interface.

#include "runtime/modbus/IQuarnelDevice.h"

struct IQuarnelWriteOperation : IUnknown {
  QUARNEL_INTERFACE_ID(0x5D2E8B71, 0xC46A, 0x4F08, 0xB3, 0x1D, 0x7E, 0x90, 0x2A, 0xC5, 0x63, 0xF4);

  STDMETHOD(AddCoils)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  // Places count registers from start; E_FAIL when no request covers an address.
  STDMETHOD(SetRegisters)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                          const WORD* values) PURE;
  // Places count coils (nonzero = on).
  STDMETHOD(SetCoils)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, const LONG* values) PURE;

 protected:
  ~IQuarnelWriteOperation() = default;
};
inline constexpr const IID& IID_IQuarnelWriteOperation = IQuarnelWriteOperation::kIid;
