#pragma once
// Where the value of a Modbus data item lives and what it looks like: the methods that the items of
// devices and simple templates (IQuarnelDataItem) and of parameterized templates
// (ITessalyClassBranch2DataItem) share, in this slot order.

#include "platform/com/unknown.h"

struct IModbusItemSettings : IUnknown {
  // 0 coil, 1 discrete input, 3 input register, 4 holding register.
  STDMETHOD(GetLocationType)(LONG* registerType) PURE;
  // The first address; for a parameterized-template item the offset from its folder's base.
  STDMETHOD(GetStartingAddress)(WORD* address) PURE;
  // Registers (bits) of the whole item, counted in 32 bits: a vector of long values can pass 65535.
  STDMETHOD(GetRegisterCount)(DWORD* count) PURE;
  // 1 BOOL, 3 INT, 4 DINT, 7 UINT, 8 UDINT, 10 REAL, 16 STRING.
  STDMETHOD(GetModbusType)(LONG* format) PURE;
  // Characters of a STRING; negative when the row held a negative length.
  STDMETHOD(GetDataLength)(LONG* length) PURE;
  STDMETHOD(GetBitField)(BOOL* bitField) PURE;
  STDMETHOD(GetBitNumber)(BYTE* bitNumber) PURE;
  STDMETHOD(GetBitCount)(BYTE* bitCount) PURE;
  // Registers (bits) of one value; 0 when register type and data format do not fit together.
  STDMETHOD(GetValueRegisterCount)(WORD* count) PURE;

 protected:
  ~IModbusItemSettings() = default;
};

struct IQuarnelDataItem : IModbusItemSettings {
  QUARNEL_INTERFACE_ID(0x4E8B3C21, 0x7A05, 0x4F9D, 0x8C, 0x62, 0x19, 0xD4, 0xB0, 0x5A, 0x3E, 0x77);

 protected:
  ~IQuarnelDataItem() = default;
};
inline constexpr const IID& IID_IQuarnelDataItem = IQuarnelDataItem::kIid;

struct ITessalyClassBranch2DataItem : IModbusItemSettings {
  QUARNEL_INTERFACE_ID(0x9D17F6E0, 0x2C48, 0x4B31, 0xA5, 0x0E, 0x6B, 0x83, 0xC9, 0x14, 0xF2, 0x5D);

 protected:
  ~ITessalyClassBranch2DataItem() = default;
};
inline constexpr const IID& IID_ITessalyClassBranch2DataItem = ITessalyClassBranch2DataItem::kIid;
