#pragma once
// What a product tag asks of the write operation that serves it: during the collection it records the
// addresses it writes, during the completion it places its converted value into the requests, which are
// sent after every item was placed. The slot order of the methods is part of the interface.

#include "runtime/modbus/IQuarnelDevice.h"

struct IQuarnelWriteOperation : IUnknown {
  QUARNEL_INTERFACE_ID(0xF301E59C, 0xE066, 0x4261, 0x83, 0x9B, 0x5F, 0x44, 0xCC, 0x85, 0x4E, 0x7B);

  // Record the addresses start .. start + count - 1 of the device. S_OK; E_POINTER without a device. An item
  // at address 0 or past 65535 is not recorded.
  STDMETHOD(AddCoils)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  // Place count values from start on. S_OK; E_INVALIDARG for an item at address 0 or past 65535; E_FAIL
  // when an address was never recorded; the device's failure.
  STDMETHOD(SetRegisters)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                          const WORD* values) PURE;
  // One 32-bit value per coil, nonzero for on.
  STDMETHOD(SetCoils)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, const LONG* values) PURE;

 protected:
  ~IQuarnelWriteOperation() = default;
};
inline constexpr const IID& IID_IQuarnelWriteOperation = IQuarnelWriteOperation::kIid;
