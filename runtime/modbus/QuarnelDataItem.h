#pragma once
// The Modbus data items: a memory data item with its register type, address, bit field, data format
// and the register counts computed from them, filled from a row of an item table. CQuarnelDataItem
// serves devices and simple templates (absolute addresses); CTessalyClassBranch2DataItem serves
// parameterized templates, whose address is an offset from the base of the folder that shows them.
// The fields are guarded by the address-space lock.

#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/modbus/IModbusItemSettings.h"
#include "runtime/modbus/QuarnelNodeRecords.h"

// Data formats.
inline constexpr LONG kFormatBool = 1;
inline constexpr LONG kFormatInt = 3;
inline constexpr LONG kFormatDint = 4;
inline constexpr LONG kFormatUint = 7;
inline constexpr LONG kFormatUdint = 8;
inline constexpr LONG kFormatReal = 10;
inline constexpr LONG kFormatString = 16;

// The register count of an item whose vector length or data length is negative.
inline constexpr DWORD kInvalidRegisterCount = 0xFFFFFFFF;

// Access rights of an item of the register type: coils read and write, inputs read, holding registers
// read and, without a bit field, write; any other type none.
LONG ItemAccessRights(LONG registerType, LONG bitField);
// The VARTYPE of a data format (without VT_ARRAY); VT_EMPTY for an unknown one.
VARTYPE DataFormatType(LONG format);
// Registers (bits) of one value; 0 when the register type and format do not fit together.
WORD RegistersPerValue(LONG registerType, LONG format, LONG dataLength);

template <class I>
class CQuarnelDataItemT : public COPCMemoryDataItem, public I {
 public:
  BEGIN_COM_MAP(CQuarnelDataItemT)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryLeaf)
  COM_INTERFACE_ENTRY(IKeldaMemoryDataItem)
  COM_INTERFACE_ENTRY(I)
  END_COM_MAP()

  // Fills the item from its row; the item's owner address space must be set.
  void InitFromRecord(const SDataItemRecord& record);
  // Stores the format, sets the canonical and device types from it (and the conversion), then the
  // register counts. E_FAIL for an unknown format (types and counts stay) or a format that does not
  // fit the register type.
  HRESULT SetDataFormat(LONG format);
  HRESULT ComputeRegisterCounts();

  // IModbusItemSettings
  STDMETHOD(GetLocationType)(LONG* registerType) override;
  STDMETHOD(GetStartingAddress)(WORD* address) override;
  STDMETHOD(GetRegisterCount)(DWORD* count) override;
  STDMETHOD(GetModbusType)(LONG* format) override;
  STDMETHOD(GetDataLength)(LONG* length) override;
  STDMETHOD(GetBitField)(BOOL* bitField) override;
  STDMETHOD(GetBitNumber)(BYTE* bitNumber) override;
  STDMETHOD(GetBitCount)(BYTE* bitCount) override;
  STDMETHOD(GetValueRegisterCount)(WORD* count) override;

 private:
  template <class T>
  HRESULT ReadField(T* value, const T& field);

  LONG m_registerType = 0;
  WORD m_startingAddress = 0;
  BOOL m_bitField = FALSE;
  BYTE m_bitNumber = 0;
  BYTE m_bitCount = 0;
  LONG m_dataFormat = 0;
  LONG m_dataLength = 0;
  WORD m_registersPerValue = 0;
  DWORD m_registerCount = 0;
};

using CQuarnelDataItem = CQuarnelDataItemT<IQuarnelDataItem>;
using CTessalyClassBranch2DataItem = CQuarnelDataItemT<ITessalyClassBranch2DataItem>;
