/*
 * Turns a row of an item table into a Modbus data item and derives its access rights, variant
 * types and register counts. InitFromRecord stores the row's fields first and then calls
 * SetDataFormat, which ends in ComputeRegisterCounts, so the counts come from the new register
 * type, length and vector bounds. The getters copy one field each under the read lock, so two
 * calls in a row may see the values of two different rows when a refresh falls between them.
 */
#include "runtime/modbus/QuarnelDataItem.h"

#include <algorithm>

#include "opc/opcda.h"
#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/modbus/QuarnelRangeData.h"

LONG ItemAccessRights(LONG registerType, LONG bitField) {
  constexpr LONG kRead = OPC_READABLE;
  constexpr LONG kReadWrite = OPC_READABLE | OPC_WRITEABLE;
  switch (registerType) {
    case kRegisterCoils: return kReadWrite;
    case kRegisterDiscreteInputs:
    case kRegisterInputRegisters: return kRead;
    case kRegisterHoldingRegisters: return bitField != 0 ? kRead : kReadWrite;
    default: return 0;
  }
}

VARTYPE DataFormatType(LONG format) {
  switch (format) {
    case kFormatBool: return VT_BOOL;
    case kFormatInt: return VT_I2;
    case kFormatDint: return VT_I4;
    case kFormatUint: return VT_UI2;
    case kFormatUdint: return VT_UI4;
    case kFormatReal: return VT_R4;
    case kFormatString: return VT_BSTR;
    default: return VT_EMPTY;
  }
}

WORD RegistersPerValue(LONG registerType, LONG format, LONG dataLength) {
  // Bit registers hold only the Bool format: coils with Int give 0, which ComputeRegisterCounts
  // turns into E_FAIL.
  if (registerType == kRegisterCoils || registerType == kRegisterDiscreteInputs) return format == kFormatBool ? 1 : 0;
  if (registerType != kRegisterInputRegisters && registerType != kRegisterHoldingRegisters) return 0;
  switch (format) {
    case kFormatBool:
    case kFormatInt:
    case kFormatUint: return 1;
    case kFormatDint:
    case kFormatUdint:
    case kFormatReal: return 2;
    // Rounds up to whole registers: length 5 gives (5 - 1) / 2 + 1 = 3 and length 4 gives 3 / 2 +
    // 1 = 2. For 0 the division -1 / 2 truncates to 0, which leaves 1.
    case kFormatString:
      // Two characters per register; a length of 0 still takes one. Long lengths saturate: such an
      // item is refused for device I/O by its register count anyway.
      return static_cast<WORD>(std::min<LONG>((std::max<LONG>(dataLength, 0) - 1) / 2 + 1, 0xFFFF));
    default: return 0;
  }
}

template <class I>
void CQuarnelDataItemT<I>::InitFromRecord(const SDataItemRecord& record) {
  SetName(RecordText(record.name).c_str());
  SetAccessRights(ItemAccessRights(record.locationType, record.bitField));
  // The vector settings and the conversion must be in place before SetDataFormat runs, as it reads
  // them back for the array flag, the canonical type and the counts.
  SetVector(record.vector != 0 ? 1 : 0, record.vectorLowerBound, record.vectorNumElements);
  SetUseConversion(record.useConversion != 0 ? 1 : 0);
  // Also when the row names none, or an id without a row: a refreshed item must not keep the one its
  // row named before, as the alarm definitions below.
  SetConversion(record.conversion);
  SetSimulate(record.simulate != 0 ? 1 : 0);
  SetSimulationSignal(record.simulationSignal);
  {
    // The block releases the lock before SetDataFormat, which takes it itself.
    CWriteLock lock(GetAddressSpaceLock());
    m_registerType = record.locationType;
    m_startingAddress = static_cast<WORD>(record.startingAddress);
    m_bitField = record.bitField != 0 ? TRUE : FALSE;
    m_bitNumber = static_cast<BYTE>(record.bitNumber);
    m_bitCount = static_cast<BYTE>(record.bitCount);
    m_dataLength = record.dataLength;
  }
  // Comes after the block above because the counts depend on the register type and data length
  // stored there. The result is not used, so the rest of the row is applied even when the format
  // is unknown.
  SetDataFormat(record.modbusType);
  SetManual(record.manual != 0 ? 1 : 0);
  SetManualValue(record.manualValue.c_str());
  SetGenerateAlarms(record.generateAlarms != 0 ? 1 : 0);
  SetMessagePrefix(RecordText(record.messagePrefix).c_str());
  SetDigitalAlarmDefinition(record.digitalAlarmDefinition);
  SetLimitAlarmDefinition(record.limitAlarmDefinition);
  SetId(record.sequence);
}

template <class I>
HRESULT CQuarnelDataItemT<I>::SetDataFormat(LONG format) {
  {
    CWriteLock lock(GetAddressSpaceLock());
    // Stored before the format is checked, so GetModbusType reports the row's format even when the
    // call fails.
    m_dataFormat = format;
  }
  VARTYPE type = DataFormatType(format);
  if (type == VT_EMPTY) return E_FAIL;
  LONG vector = 0;
  GetVector(&vector);
  if (vector != 0) type |= VT_ARRAY;
  // The canonical type starts as the device type, so both are the same for an item without a
  // conversion, and also for one whose conversion cannot be obtained.
  VARTYPE canonical = type;
  LONG useConversion = 0;
  GetUseConversion(&useConversion);
  CComPtr<IKeldaConversion> conversion;
  if (useConversion != 0 && SUCCEEDED(GetConversion(&conversion)) && conversion) {
    const HRESULT hr = conversion->GetCanonicalType(&canonical);
    // Leaves before either type or the counts are touched; only the format has changed by then.
    if (FAILED(hr)) return hr;
  }
  SetCanonicalDataType(canonical);
  SetDeviceDataType(type);
  return ComputeRegisterCounts();
}

// Multiplies the registers of one value by the number of elements: a vector of 10 Real values
// takes 2 * 10 = 20 registers, a single one 2. The register type, format, data length and vector
// bounds must be set before the call.
template <class I>
HRESULT CQuarnelDataItemT<I>::ComputeRegisterCounts() {
  LONG vector = 0;
  LONG lowerBound = 0;
  LONG elements = 0;
  GetVector(&vector);
  GetVectorBounds(&lowerBound, &elements);
  CWriteLock lock(GetAddressSpaceLock());
  m_registersPerValue = RegistersPerValue(m_registerType, m_dataFormat, m_dataLength);
  if (m_registersPerValue == 0) return E_FAIL;
  // RegistersPerValue does not reject a negative length, so it is caught here for each format. The
  // item gets the marker count and the call still succeeds; the element count matters only for a
  // vector.
  if (m_dataLength < 0 || (vector != 0 && elements < 0)) {
    m_registerCount = kInvalidRegisterCount;
  } else if (vector != 0) {
    // Multiplied in 64 bits and then capped: 65535 registers times 100000 elements is 6553500000,
    // which would wrap around in a DWORD and look like a valid smaller count.
    const ULONGLONG count = static_cast<ULONGLONG>(m_registersPerValue) * static_cast<ULONGLONG>(elements);
    m_registerCount = static_cast<DWORD>(std::min<ULONGLONG>(count, kInvalidRegisterCount));
  } else {
    m_registerCount = m_registersPerValue;
  }
  return S_OK;
}

// The field is passed by reference so that it is read only once the lock is held; passed by value,
// it would be copied before the lock is taken.
template <class I>
template <class T>
HRESULT CQuarnelDataItemT<I>::ReadField(T* value, const T& field) {
  if (value == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *value = field;
  return S_OK;
}

template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetLocationType(LONG* registerType) {
  return ReadField(registerType, m_registerType);
}
template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetStartingAddress(WORD* address) {
  return ReadField(address, m_startingAddress);
}
template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetRegisterCount(DWORD* count) {
  return ReadField(count, m_registerCount);
}
template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetModbusType(LONG* format) {
  return ReadField(format, m_dataFormat);
}
template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetDataLength(LONG* length) {
  return ReadField(length, m_dataLength);
}
template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetBitField(BOOL* bitField) {
  return ReadField(bitField, m_bitField);
}
template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetBitNumber(BYTE* bitNumber) {
  return ReadField(bitNumber, m_bitNumber);
}
template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetBitCount(BYTE* bitCount) {
  return ReadField(bitCount, m_bitCount);
}
template <class I>
STDMETHODIMP CQuarnelDataItemT<I>::GetValueRegisterCount(WORD* count) {
  return ReadField(count, m_registersPerValue);
}

// The member functions are defined in this source file and not in the header, so each interface
// the template is used with needs its instantiation here, or other sources fail to link.
template class CQuarnelDataItemT<IQuarnelDataItem>;
template class CQuarnelDataItemT<ITessalyClassBranch2DataItem>;
