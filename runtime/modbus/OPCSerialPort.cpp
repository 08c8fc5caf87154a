/*
 * Guards one settings record with the address-space lock: getters take it for reading,
 * SetSerialSettings takes it for writing and replaces the whole record. Each getter locks by
 * itself, so values fetched one after another can come from different records.
 */
#include "runtime/modbus/OPCSerialPort.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

// The member pointer picks the field, and its type must match the out-argument's exactly or the
// call does not compile.
template <class T>
HRESULT COPCSerialPort::ReadSetting(T* value, T SSerialSettings::*member) {
  if (value == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *value = m_settings.*member;
  return S_OK;
}

STDMETHODIMP COPCSerialPort::GetFileName(LPWSTR* fileName) {
  if (fileName == nullptr) return E_POINTER;
  *fileName = nullptr;
  CReadLock lock(GetAddressSpaceLock());
  // Copied while the lock is held, since a replacement may free the text; the caller frees the
  // copy with CoTaskMemFree.
  return CopyToTaskMemString(m_settings.fileName.c_str(), fileName, FALSE);
}

STDMETHODIMP COPCSerialPort::GetBaudRate(DWORD* value) { return ReadSetting(value, &SSerialSettings::baudRate); }
STDMETHODIMP COPCSerialPort::GetByteSize(BYTE* value) { return ReadSetting(value, &SSerialSettings::byteSize); }
STDMETHODIMP COPCSerialPort::GetOutxCtsFlow(BOOL* value) { return ReadSetting(value, &SSerialSettings::outxCtsFlow); }
STDMETHODIMP COPCSerialPort::GetParityChecking(BOOL* value) {
  return ReadSetting(value, &SSerialSettings::parityChecking);
}
STDMETHODIMP COPCSerialPort::GetParityScheme(BYTE* value) { return ReadSetting(value, &SSerialSettings::parityScheme); }
STDMETHODIMP COPCSerialPort::GetRtsControl(BYTE* value) { return ReadSetting(value, &SSerialSettings::rtsControl); }
STDMETHODIMP COPCSerialPort::GetStopBits(BYTE* value) { return ReadSetting(value, &SSerialSettings::stopBits); }

bool COPCSerialPort::SetSerialSettings(const SSerialSettings& settings) {
  CWriteLock lock(GetAddressSpaceLock());
  // Compared before the assignment and under the same lock, so the answer refers to the very
  // record this call replaces.
  const bool changed = !(m_settings == settings);
  m_settings = settings;
  return changed;
}
