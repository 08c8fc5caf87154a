/*
 * Turns a row into the settings of a serial port node and closes the open port when they change or
 * the node goes. InitFromRecord compares the new values with the former ones and, like Invalidate,
 * may end in CloseOpenPort, which works through the node's scanner. The transmission mode and the
 * loaded flag are accessed under the address-space lock, which InitFromRecord releases before it
 * closes the port.
 */
#include "runtime/modbus/QuarnelPort.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/modbus/NodeScanner.h"

void CQuarnelPort::InitFromRecord(const SPortRecord& record) {
  SetName(RecordText(record.name).c_str());
  SetSimulate(record.simulate != 0 ? 1 : 0);
  SSerialSettings settings;
  settings.fileName = RecordText(record.fileName);
  settings.baudRate = static_cast<DWORD>(record.baudRate);
  settings.byteSize = static_cast<BYTE>(record.byteSize);
  settings.outxCtsFlow = record.outxCtsFlow != 0 ? TRUE : FALSE;
  settings.parityChecking = record.parityChecking != 0 ? TRUE : FALSE;
  settings.parityScheme = static_cast<BYTE>(record.parityScheme);
  settings.rtsControl = static_cast<BYTE>(record.rtsControl);
  settings.stopBits = static_cast<BYTE>(record.stopBits);
  bool changed = SetSerialSettings(settings);
  bool refreshed = false;
  {
    CWriteLock lock(GetAddressSpaceLock());
    // Compared before the next statement overwrites the former mode; a change already found in the
    // serial settings is kept.
    changed = changed || m_transmissionMode != record.transmissionMode;
    m_transmissionMode = record.transmissionMode;
    // False on the first fill, whose values may differ from the defaults without being a refresh
    // that has to close a port.
    refreshed = m_loaded;
    m_loaded = true;
  }
  CComPtr<IKeldaMemoryAS> owner;
  if (SUCCEEDED(GetAddressSpace(&owner)) && owner) owner->LinkClassBranch(this, L"", kPortSettingsClassId);
  SetId(record.sequence);
  if (refreshed && changed) CloseOpenPort();
}

STDMETHODIMP CQuarnelPort::GetTransmissionMode(LONG* mode) {
  if (mode == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *mode = m_transmissionMode;
  return S_OK;
}

STDMETHODIMP CQuarnelPort::Invalidate(LONG recurse, LONG self) {
  // Marked removed first, so that no poll opens the port again once it is closed.
  const HRESULT hr = COPCSerialPort::Invalidate(recurse, self);
  if (self != 0) CloseOpenPort();
  return hr;
}

// Without a scanner no port can be open; a port that is not open answers E_INVALIDARG. Both are fine.
void CQuarnelPort::CloseOpenPort() {
  CComPtr<IQuarnelScanner> scanner;
  if (SUCCEEDED(GetNodeScanner(this, &scanner))) scanner->ClosePort(this);
}
