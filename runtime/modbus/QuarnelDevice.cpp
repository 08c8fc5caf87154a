/*
 * Fills a device node from its row, resolves the limits of its model and answers queries about
 * addressing, time-outs and swapping. InitFromRecord stores the row under the address-space lock,
 * then applies the template link and calls LoadModelLimits. When a refresh changed the suspension
 * settings, it also has the device's communication state read them again through Attach. Calls to
 * other objects are made with the lock released, while the getters copy their fields under the
 * read lock.
 */
#include "runtime/modbus/QuarnelDevice.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/modbus/NodeScanner.h"
#include "runtime/modbus/QuarnelRangeData.h"
#include "runtime/modbus/TemplateLink.h"

void CQuarnelDevice::InitFromRecord(const SDeviceRecord& record) {
  SetName(RecordText(record.name).c_str());
  SetSimulate(record.simulate != 0 ? 1 : 0);
  // Both flags are worked out under the lock but used after it is released, when the communication
  // state is told.
  bool suspensionChanged = false;
  bool refreshed = false;
  {
    CWriteLock lock(GetAddressSpaceLock());
    m_slaveAddress = static_cast<BYTE>(record.address);
    m_model = record.type;
    // Also when the row names none: a refreshed custom device must not keep running with the limits
    // and swapping of parameters its row no longer names, as a fresh load of the row would not.
    m_parameters = record.parameters;
    m_readTimeout = record.readTimeout;
    m_writeTimeout = record.writeTimeout;
    // Must be compared before the two assignments below overwrite the old settings.
    suspensionChanged = m_timeoutsToSuspend != record.timeoutsToSuspend ||
                        m_suspendPeriod != static_cast<DWORD>(record.suspendPeriod);
    m_timeoutsToSuspend = record.timeoutsToSuspend;
    m_suspendPeriod = static_cast<DWORD>(record.suspendPeriod);
    m_maxBitGap = static_cast<WORD>(record.maxMergeBits);
    m_maxRegisterGap = static_cast<WORD>(record.maxMergeWords);
    // Takes the old value of m_loaded: false on the first fill and true on each later one.
    refreshed = m_loaded;
    m_loaded = true;
  }
  ApplyTemplateLink(this, record.link, &m_startingAddressBase);
  // Must follow the block above, since it reads the model and the parameters stored there. Its
  // result is not used: when the parameters cannot be read, the limits from FindModelLimits stay
  // in force.
  LoadModelLimits();
  SetId(record.sequence);
  if (!refreshed || !suspensionChanged) return;
  // The communication state read the settings when it was made; it takes the new ones now.
  CComPtr<IQuarnelScanner> scanner;
  CComPtr<IQuarnelDeviceState> state;
  if (SUCCEEDED(GetNodeScanner(this, &scanner)) && SUCCEEDED(scanner->GetDeviceState(this, &state))) {
    // Attach calls back into this device's getters, which take the address-space lock, so it is
    // called outside the locked block.
    state->Attach(this);
  }
}

HRESULT CQuarnelDevice::LoadModelLimits() {
  CComPtr<IQuarnelDeviceParameters> parameters;
  LONG model = 0;
  {
    // The table values and no swapping are stored first, so the node has a complete set of limits
    // even when the parameters are missing or fail. The local pointer holds a reference that keeps
    // the parameters object alive after the lock ends, even if a refresh replaces m_parameters.
    CWriteLock lock(GetAddressSpaceLock());
    model = m_model;
    m_modelLimits = FindModelLimits(model);
    m_modelDiagnostics = FindDiagnosticCodes(model);
    m_wordSwap = FALSE;
    m_swapBits = FALSE;
    parameters = m_parameters;
  }
  if (model != kDeviceModelCustom) return S_OK;
  if (!parameters) return S_FALSE;
  // The parameters are read into locals without the lock, and the first failure skips the
  // remaining calls.
  DeviceModelLimits limits{};
  DeviceDiagnosticCodes codes{};
  BOOL wordSwap = FALSE;
  BOOL swapBits = FALSE;
  HRESULT hr = parameters->GetModelLimits(&limits);
  if (SUCCEEDED(hr)) hr = parameters->GetDiagnosticCodes(&codes);
  if (SUCCEEDED(hr)) hr = parameters->GetWordSwap(&wordSwap);
  if (SUCCEEDED(hr)) hr = parameters->GetSwapBits(&swapBits);
  if (FAILED(hr)) return hr;
  // The four results are stored under one lock and only when all calls succeeded, so limits from
  // the parameters are never paired with swap flags left from the table.
  CWriteLock lock(GetAddressSpaceLock());
  m_modelLimits = limits;
  m_modelDiagnostics = codes;
  m_wordSwap = wordSwap;
  m_swapBits = swapBits;
  return S_OK;
}

STDMETHODIMP CQuarnelDevice::GetPort(IQuarnelPort** port) {
  if (port == nullptr) return E_POINTER;
  *port = nullptr;
  // The port is found as the parent node: QueryInterface succeeds only when the parent offers
  // IQuarnelPort, and the reference it adds is the caller's to release.
  CComPtr<IKeldaMemoryBranch> parent;
  const HRESULT hr = GetParent(&parent);
  if (FAILED(hr)) return hr;
  if (!parent) return E_FAIL;
  return parent->QueryInterface(uuidof<IQuarnelPort>(), reinterpret_cast<void**>(port));
}

// Takes no lock itself; both callers already hold the read lock. A result of 0 tells CutIntoRanges
// that there are no block boundaries.
WORD CQuarnelDevice::BlockSize() const {
  return m_model == kDeviceModelCustom ? 0 : static_cast<WORD>(m_modelLimits.blockSize);
}

STDMETHODIMP CQuarnelDevice::GetReadLimits(LONG registerType, WORD* maxCount, WORD* maxGap, WORD* blockSize) {
  if (maxCount == nullptr || maxGap == nullptr || blockSize == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  LONG count = 0;
  switch (registerType) {
    case kRegisterCoils: count = m_modelLimits.readCoilStatusMaxCoils; break;
    case kRegisterDiscreteInputs: count = m_modelLimits.readInputStatusMaxInputs; break;
    case kRegisterInputRegisters: count = m_modelLimits.readInputRegistersMaxRegisters; break;
    case kRegisterHoldingRegisters: count = m_modelLimits.readHoldingRegistersMaxRegisters; break;
    // An unknown register type leaves before any output is written.
    default: return E_INVALIDARG;
  }
  // Coils and discrete inputs are addressed bit by bit, so their gap is the one set for bits; the
  // other two types use the register gap.
  const bool bits = registerType == kRegisterCoils || registerType == kRegisterDiscreteInputs;
  *maxCount = static_cast<WORD>(count);
  *maxGap = bits ? m_maxBitGap : m_maxRegisterGap;
  *blockSize = BlockSize();
  return S_OK;
}

// Writes get a gap of 0, with which CutIntoRanges joins only adjacent addresses: merging 10 and 12
// would also write 11, for which no item gave a value. Inputs cannot be written, so only coils and
// holding registers have limits here.
STDMETHODIMP CQuarnelDevice::GetWriteLimits(LONG registerType, WORD* maxCount, WORD* maxGap, WORD* blockSize) {
  if (maxCount == nullptr || maxGap == nullptr || blockSize == nullptr) return E_POINTER;
  *maxGap = 0;
  CReadLock lock(GetAddressSpaceLock());
  if (registerType == kRegisterCoils) {
    *maxCount = static_cast<WORD>(m_modelLimits.forceMultipleCoilsMaxCoils);
  } else if (registerType == kRegisterHoldingRegisters) {
    *maxCount = static_cast<WORD>(m_modelLimits.loadMultipleRegistersMaxRegisters);
  } else {
    return E_INVALIDARG;
  }
  *blockSize = BlockSize();
  return S_OK;
}

// The reference parameter delays the read of the field until the lock is held.
template <class T>
HRESULT CQuarnelDevice::ReadField(T* value, const T& field) {
  if (value == nullptr) return E_POINTER;
  CReadLock lock(GetAddressSpaceLock());
  *value = field;
  return S_OK;
}

STDMETHODIMP CQuarnelDevice::GetSlaveAddress(BYTE* address) { return ReadField(address, m_slaveAddress); }
STDMETHODIMP CQuarnelDevice::GetReadTimeout(LONG* milliseconds) { return ReadField(milliseconds, m_readTimeout); }
STDMETHODIMP CQuarnelDevice::GetWriteTimeout(LONG* milliseconds) { return ReadField(milliseconds, m_writeTimeout); }
STDMETHODIMP CQuarnelDevice::GetWordSwap(BOOL* swap) { return ReadField(swap, m_wordSwap); }
STDMETHODIMP CQuarnelDevice::GetSwapBits(BOOL* swap) { return ReadField(swap, m_swapBits); }
STDMETHODIMP CQuarnelDevice::GetTimeoutsToSuspend(LONG* count) { return ReadField(count, m_timeoutsToSuspend); }
STDMETHODIMP CQuarnelDevice::GetSuspendPeriod(DWORD* milliseconds) { return ReadField(milliseconds, m_suspendPeriod); }
STDMETHODIMP CQuarnelDevice::GetStartingAddressBase(WORD* base) { return ReadField(base, m_startingAddressBase); }

// Returned by value so that the caller keeps a consistent copy after the lock ends; a reference
// could change under it when the row is refreshed.
DeviceModelLimits CQuarnelDevice::GetModelLimits() {
  CReadLock lock(GetAddressSpaceLock());
  return m_modelLimits;
}

DeviceDiagnosticCodes CQuarnelDevice::GetModelDiagnostics() {
  CReadLock lock(GetAddressSpaceLock());
  return m_modelDiagnostics;
}

STDMETHODIMP CQuarnelDevice::Invalidate(LONG recurse, LONG self) {
  // Marked removed first, so that no poll makes a new state once it is dropped. Without a scanner there
  // is no state to drop; a device never polled has none either.
  const HRESULT hr = COPCMemoryFolder::Invalidate(recurse, self);
  CComPtr<IQuarnelScanner> scanner;
  // With self 0 the communication state is kept. The base class's result is returned whether or
  // not a state was dropped.
  if (self != 0 && SUCCEEDED(GetNodeScanner(this, &scanner))) scanner->ReleaseDeviceState(this);
  return hr;
}
