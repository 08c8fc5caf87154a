#pragma once
// What a product tag asks of the read operation that serves it: during the collection it records the
// addresses its value needs, during the completion it takes its registers or bits out of the answers with
// their time stamp and quality. The slot order of the methods is part of the interface.

#include "runtime/modbus/IQuarnelDevice.h"

struct IQuarnelReadOperation : IUnknown {
  QUARNEL_INTERFACE_ID(0xADD42DBF, 0x71C0, 0x4368, 0xB1, 0xB3, 0x66, 0xE3, 0x8C, 0x88, 0x88, 0xB8);

  // Record the addresses start .. start + count - 1 of the device. S_OK; E_POINTER without a device. An item
  // at address 0 or past 65535 is not recorded: it is refused for device I/O when its value is taken.
  STDMETHOD(AddInputs)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  STDMETHOD(AddInputRegisters)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  // count registers from start on, bits reversed when the device says so. The time stamp is the latest and
  // the quality the worst of the ranges the item spans; a range without usable data writes nothing into its
  // places and gives a bad quality (0x18 for a suspended device or a port error) with the time stamp of
  // its exchange. S_OK; E_FAIL when an address was never recorded; the device's failure.
  STDMETHOD(GetRegisters)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, FILETIME* timeStamp,
                          WORD* quality, WORD* values) PURE;
  // As GetRegisters, one 32-bit value (1 or 0) per bit.
  STDMETHOD(GetBits)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, FILETIME* timeStamp,
                     WORD* quality, LONG* values) PURE;
  STDMETHOD(AddCoils)(IQuarnelDevice* device, WORD start, WORD count) PURE;
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice* device, WORD start, WORD count) PURE;

 protected:
  ~IQuarnelReadOperation() = default;
};
inline constexpr const IID& IID_IQuarnelReadOperation = IQuarnelReadOperation::kIid;
