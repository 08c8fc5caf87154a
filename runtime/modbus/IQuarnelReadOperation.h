#pragma once
// What a product tag asks of the read operation that serves it: it records the addresses of its value
// while the batch is collected, and takes its registers or bits out of the answers when it completes.
// The slot order of the methods is part of the interface.

#include "runtime/modbus/IQuarnelDevice.h"

struct IQuarnelReadOperation : IUnknown {
  QUARNEL_INTERFACE_ID(0x0F7A4C39, 0x8E21, 0x4D5B, 0x9A, 0x63, 0x2C, 0xB8, 0x17, 0x4E, 0xD0, 0x85);

  // Record the addresses start .. start + count - 1 of the device; S_OK.
  STDMETHOD(AddInputs)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  STDMETHOD(AddInputRegisters)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  // count registers from start, with the latest time stamp and the worst quality of their answers;
  // E_FAIL when no answer covers an address.
  STDMETHOD(GetRegisters)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, FILETIME* timeStamp,
                          WORD* quality, WORD* values) PURE;
  // The same for bits, one 32-bit value (1 or 0) per bit.
  STDMETHOD(GetBits)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, FILETIME* timeStamp,
                     WORD* quality, LONG* values) PURE;
  STDMETHOD(AddCoils)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice* device, WORD start, WORD count) PURE;

 protected:
  ~IQuarnelReadOperation() = default;
};
inline constexpr const IID& IID_IQuarnelReadOperation = IQuarnelReadOperation::kIid;
