/*
 * Wraps a serial port handle in a COM object. Settings go through two caches, m_state and
 * m_timeouts: a begin loads the cache, setters change it, and the outermost end writes it to the
 * driver if something changed. Opening, closing and the caches are guarded by the object's lock,
 * while transfers work on a snapshot of the handle without it. System calls made through
 * SystemCall leave their outcome in m_lastError for GetLastErrorCode.
 */
#include "runtime/modbus/SerialIO.h"

#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace {

// A task-allocated copy of text for an out-argument.
HRESULT CopyToTaskMemory(const wchar_t* text, LPWSTR* copy) {
  const std::size_t chars = std::wcslen(text) + 1;
  *copy = static_cast<LPWSTR>(CoTaskMemAlloc(chars * sizeof(wchar_t)));
  if (*copy == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*copy, text, chars);
  return S_OK;
}

}  // namespace

HRESULT CSerialIO::Create(ISerialIO** port) {
  if (port == nullptr) return E_POINTER;
  *port = nullptr;
  CComObject<CSerialIO>* object = nullptr;
  const HRESULT hr = CComObject<CSerialIO>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // CreateInstance returns an object with no references. This one keeps it alive through
  // QueryInterface; the Release below then leaves the caller's as the only one, or destroys the
  // object when the interface is refused.
  object->AddRef();
  const HRESULT qi = object->QueryInterface(port);
  object->Release();
  return qi;
}

HRESULT CSerialIO::InitState() {
  m_hPort = INVALID_HANDLE_VALUE;
  m_state.depth = 0;
  m_timeouts.depth = 0;
  m_lastError = ERROR_SUCCESS;
  return S_OK;
}

void CSerialIO::FinalRelease() {
  {
    ObjectLock lock(this);
    if (m_hPort != INVALID_HANDLE_VALUE) CloseLocked();
  }
}

// Runs one system call and records its outcome. GetLastError must be read directly after the call,
// before another API call replaces it; success stores ERROR_SUCCESS, so an older failure does not
// linger.
template <class Call>
HRESULT CSerialIO::SystemCall(HANDLE handle, Call call) {
  const BOOL succeeded = call(handle);
  m_lastError.store(succeeded ? ERROR_SUCCESS : GetLastError(), std::memory_order_relaxed);
  return succeeded ? S_OK : E_FAIL;
}

// A snapshot of the handle, taken without the object's lock by calls that must not wait for it.
HANDLE CSerialIO::CurrentHandle() { return m_hPort.load(std::memory_order_acquire); }

// The caller holds the object's lock. A failed close keeps m_hPort, so the port still counts as
// open; a successful one also forgets the remembered timeouts, which belonged to that handle.
HRESULT CSerialIO::CloseLocked() {
  const HRESULT hr = SystemCall(m_hPort, [](HANDLE handle) { return CloseHandle(handle); });
  if (SUCCEEDED(hr)) {
    m_hPort = INVALID_HANDLE_VALUE;
    m_timeouts.driver.reset();
  }
  return hr;
}

STDMETHODIMP CSerialIO::Close() {
  ObjectLock lock(this);
  return CloseLocked();
}

STDMETHODIMP CSerialIO::Open(LPCWSTR fileName) {
  std::string name;
  if (fileName != nullptr) {
    // A length of -1 includes the terminator in the count: "COM3" needs 5 bytes, and the second
    // resize drops the terminator to leave 4.
    const int bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, fileName, -1, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      name.resize(static_cast<std::size_t>(bytes));
      WideCharToMultiByte(CP_THREAD_ACP, 0, fileName, -1, name.data(), bytes, nullptr, nullptr);
      name.resize(static_cast<std::size_t>(bytes) - 1);
    } else {
      m_lastError.store(GetLastError(), std::memory_order_relaxed);
      return E_FAIL;
    }
  }
  ObjectLock lock(this);
  // An open handle is closed first: replacing it would leak it and keep the port locked for good.
  if (m_hPort != INVALID_HANDLE_VALUE && FAILED(CloseLocked())) return E_FAIL;
  HANDLE opened = INVALID_HANDLE_VALUE;
  const HRESULT hr = SystemCall(nullptr, [&](HANDLE) {
    // Share mode 0 lets no second open succeed while this handle lives, and without the overlapped
    // flag reads and writes block their thread. A null name is passed on, and the open fails.
    opened = CreateFileA(fileName != nullptr ? name.c_str() : nullptr, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return opened != INVALID_HANDLE_VALUE ? TRUE : FALSE;
  });
  if (FAILED(hr)) return hr;
  // Reached only after a successful open. The timeouts are forgotten because those of the new
  // handle have not been read yet.
  m_hPort = opened;
  m_timeouts.driver.reset();
  m_fileName = fileName;
  return S_OK;
}

STDMETHODIMP CSerialIO::GetLastErrorCode(DWORD* error) {
  if (error == nullptr) return E_POINTER;
  *error = m_lastError.load(std::memory_order_relaxed);
  return S_OK;
}

// Updates may nest: only the outermost begin loads the cache, from the remembered settings if
// there are any, else from the driver.
template <class Settings>
HRESULT CSerialIO::BeginUpdate(Cached<Settings>& cache, BOOL (*read)(HANDLE, Settings*)) {
  ObjectLock lock(this);
  if (cache.depth == 0) {
    if (cache.driver) {
      // What the read would have left as the last error.
      m_lastError.store(ERROR_SUCCESS, std::memory_order_relaxed);
      cache.value = *cache.driver;
    } else {
      // Read into a local, so a failed read leaves the cached value and the depth as they were,
      // and no end is due.
      Settings current{};
      if (FAILED(SystemCall(m_hPort, [&](HANDLE handle) { return read(handle, &current); }))) return E_FAIL;
      cache.value = current;
      if (cache.remembersDriver) cache.driver = current;
    }
    // Cleared by the outermost begin only, so a nested begin cannot hide a change already made.
    cache.changed = FALSE;
  }
  ++cache.depth;
  return S_OK;
}

template <class Settings>
HRESULT CSerialIO::EndUpdate(Cached<Settings>& cache, BOOL (*write)(HANDLE, Settings*)) {
  ObjectLock lock(this);
  // An end without its begin would leave the depth below 0 and the driver never written again.
  if (cache.depth <= 0) return E_UNEXPECTED;
  // The depth drops even when nothing is written or the write fails. Traced: begin (1), begin (2),
  // a changing setter, end (2 to 1, no write), end (1 to 0, one write).
  if (cache.depth-- != 1 || !cache.changed) return S_OK;
  const HRESULT hr = SystemCall(m_hPort, [&](HANDLE handle) { return write(handle, &cache.value); });
  if (SUCCEEDED(hr) && cache.remembersDriver) {
    cache.driver = cache.value;
  } else {
    // A failed write may have left the driver anywhere: the next begin reads it.
    cache.driver.reset();
  }
  return hr;
}

// Changes the cache only. An equal value leaves the changed flag as it is, so setting 9600 over
// 9600 causes no write. Setters belong inside an update: outside one, the next outermost begin
// overwrites the change.
template <class Settings, class Get, class Put>
HRESULT CSerialIO::Change(Cached<Settings>& cache, DWORD value, Get get, Put put) {
  ObjectLock lock(this);
  if (value != get(cache.value)) {
    put(cache.value);
    cache.changed = TRUE;
  }
  return S_OK;
}

STDMETHODIMP CSerialIO::BeginCommStateUpdate() { return BeginUpdate(m_state, &::GetCommState); }
STDMETHODIMP CSerialIO::BeginTimeoutsUpdate() { return BeginUpdate(m_timeouts, &::GetCommTimeouts); }

STDMETHODIMP CSerialIO::EndCommStateUpdate() {
  {
    ObjectLock lock(this);
    // SetCommState expects the structure's size in DCBlength. The scope ends this lock before
    // EndUpdate takes its own.
    m_state.value.DCBlength = sizeof(DCB);
  }
  return EndUpdate(m_state, &::SetCommState);
}

STDMETHODIMP CSerialIO::EndTimeoutsUpdate() { return EndUpdate(m_timeouts, &::SetCommTimeouts); }

// The argument is compared with the field after compareMask and stored after storeMask: BOOL setters compare
// the whole argument with the one-bit field, the two-bit controls and BYTE setters the low byte, WORD
// setters the low 16 bits.
#define QUARNEL_SERIAL_SETTER(method, type, cache, field, compareMask, storeMask)                               \
  STDMETHODIMP CSerialIO::method(type value) {                                                                  \
    return Change(                                                                                              \
        cache, static_cast<DWORD>(value) & (compareMask),                                                       \
        [](const auto& settings) { return static_cast<DWORD>(settings.field) & (compareMask); },                \
        [value](auto& settings) { settings.field = static_cast<DWORD>(value) & (storeMask); });                 \
  }

// The stored field is masked too because the character fields are plain char: where char is
// signed, a stored 0xFF widens to 0xFFFFFFFF, and only the mask makes it equal to the argument
// 0xFF. For a two-bit control, SetRtsControl(3) over 1 compares 3 with 1, stores 3 and marks the
// cache changed.
QUARNEL_SERIAL_SETTER(SetAbortOnError, BOOL, m_state, fAbortOnError, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetBaudRate, DWORD, m_state, BaudRate, 0xFFFFFFFFu, 0xFFFFFFFFu)
QUARNEL_SERIAL_SETTER(SetBinary, BOOL, m_state, fBinary, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetByteSize, BYTE, m_state, ByteSize, 0xFFu, 0xFFu)
QUARNEL_SERIAL_SETTER(SetDsrSensitivity, BOOL, m_state, fDsrSensitivity, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetDtrControl, BYTE, m_state, fDtrControl, 0xFFu, 3u)
QUARNEL_SERIAL_SETTER(SetEofChar, BYTE, m_state, EofChar, 0xFFu, 0xFFu)
QUARNEL_SERIAL_SETTER(SetErrorCharFlag, BOOL, m_state, fErrorChar, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetErrorChar, BYTE, m_state, ErrorChar, 0xFFu, 0xFFu)
QUARNEL_SERIAL_SETTER(SetEvtChar, BYTE, m_state, EvtChar, 0xFFu, 0xFFu)
QUARNEL_SERIAL_SETTER(SetInX, BOOL, m_state, fInX, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetNull, BOOL, m_state, fNull, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetOutX, BOOL, m_state, fOutX, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetOutxCtsFlow, BOOL, m_state, fOutxCtsFlow, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetOutxDsrFlow, BOOL, m_state, fOutxDsrFlow, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetParityChecking, BOOL, m_state, fParity, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetParityScheme, BYTE, m_state, Parity, 0xFFu, 0xFFu)
QUARNEL_SERIAL_SETTER(SetRtsControl, BYTE, m_state, fRtsControl, 0xFFu, 3u)
QUARNEL_SERIAL_SETTER(SetStopBits, BYTE, m_state, StopBits, 0xFFu, 0xFFu)
QUARNEL_SERIAL_SETTER(SetTXContinueOnXoff, BOOL, m_state, fTXContinueOnXoff, 0xFFFFFFFFu, 1u)
QUARNEL_SERIAL_SETTER(SetXoffChar, BYTE, m_state, XoffChar, 0xFFu, 0xFFu)
QUARNEL_SERIAL_SETTER(SetXoffLim, WORD, m_state, XoffLim, 0xFFFFu, 0xFFFFu)
QUARNEL_SERIAL_SETTER(SetXonChar, BYTE, m_state, XonChar, 0xFFu, 0xFFu)
QUARNEL_SERIAL_SETTER(SetXonLim, WORD, m_state, XonLim, 0xFFFFu, 0xFFFFu)
QUARNEL_SERIAL_SETTER(SetReadIntervalTimeout, DWORD, m_timeouts, ReadIntervalTimeout, 0xFFFFFFFFu, 0xFFFFFFFFu)
QUARNEL_SERIAL_SETTER(SetReadTotalTimeoutConstant, DWORD, m_timeouts, ReadTotalTimeoutConstant, 0xFFFFFFFFu,
                      0xFFFFFFFFu)
QUARNEL_SERIAL_SETTER(SetReadTotalTimeoutMultiplier, DWORD, m_timeouts, ReadTotalTimeoutMultiplier, 0xFFFFFFFFu,
                      0xFFFFFFFFu)
QUARNEL_SERIAL_SETTER(SetWriteTotalTimeoutConstant, DWORD, m_timeouts, WriteTotalTimeoutConstant, 0xFFFFFFFFu,
                      0xFFFFFFFFu)
QUARNEL_SERIAL_SETTER(SetWriteTotalTimeoutMultiplier, DWORD, m_timeouts, WriteTotalTimeoutMultiplier, 0xFFFFFFFFu,
                      0xFFFFFFFFu)

#undef QUARNEL_SERIAL_SETTER

// Transfers run without the object's lock, so that Close from another thread can end them.
STDMETHODIMP CSerialIO::Read(BYTE* buffer, DWORD bytesToRead, DWORD* bytesRead) {
  if (bytesRead == nullptr) return E_POINTER;
  *bytesRead = 0;
  // A read that runs into the port's timeouts still succeeds, with fewer bytes than asked or none,
  // so callers must look at bytesRead.
  return SystemCall(CurrentHandle(),
                    [&](HANDLE handle) { return ReadFile(handle, buffer, bytesToRead, bytesRead, nullptr); });
}

STDMETHODIMP CSerialIO::Write(DWORD bytesToWrite, const BYTE* buffer, DWORD* bytesWritten) {
  if (bytesWritten == nullptr) return E_POINTER;
  *bytesWritten = 0;
  return SystemCall(CurrentHandle(),
                    [&](HANDLE handle) { return WriteFile(handle, buffer, bytesToWrite, bytesWritten, nullptr); });
}

STDMETHODIMP CSerialIO::Purge(DWORD flags) {
  return SystemCall(CurrentHandle(), [flags](HANDLE handle) { return PurgeComm(handle, flags); });
}

STDMETHODIMP CSerialIO::Lock() {
  // m_portLock is separate from the object's lock, and the transfers and Close do not take it: it
  // holds off only users who also call Lock, and each Lock needs its Unlock.
  m_portLock.Wait();
  return S_OK;
}

STDMETHODIMP CSerialIO::Unlock() {
  m_portLock.Release();
  return S_OK;
}

STDMETHODIMP CSerialIO::GetFileName(LPWSTR* fileName) {
  if (fileName == nullptr) return E_POINTER;
  *fileName = nullptr;
  ObjectLock lock(this);
  // The name is that of the last successful open and survives Close. The caller frees the copy
  // with CoTaskMemFree.
  return CopyToTaskMemory(m_fileName.c_str(), fileName);
}

// Answers from the cache, not the driver: inside an update it shows changes not yet written.
template <class Value, class Get>
HRESULT CSerialIO::ReadCachedState(Value* value, Get get) {
  if (value == nullptr) return E_POINTER;
  ObjectLock lock(this);
  *value = get(m_state.value);
  return S_OK;
}

STDMETHODIMP CSerialIO::GetParityScheme(BYTE* value) {
  return ReadCachedState(value, [](const DCB& state) { return state.Parity; });
}

STDMETHODIMP CSerialIO::GetByteSize(BYTE* value) {
  return ReadCachedState(value, [](const DCB& state) { return state.ByteSize; });
}

STDMETHODIMP CSerialIO::GetStopBits(BYTE* value) {
  return ReadCachedState(value, [](const DCB& state) { return state.StopBits; });
}

STDMETHODIMP CSerialIO::GetBaudRate(DWORD* value) {
  return ReadCachedState(value, [](const DCB& state) { return state.BaudRate; });
}

STDMETHODIMP CSerialIO::GetReadIntervalTimeout(DWORD* value) {
  if (value == nullptr) return E_POINTER;
  ObjectLock lock(this);
  *value = m_timeouts.value.ReadIntervalTimeout;
  return S_OK;
}

STDMETHODIMP CSerialIO::GetPauseDeadline(LONGLONG* time) {
  if (time == nullptr) return E_POINTER;
  *time = m_pauseDeadline.load(std::memory_order_relaxed);
  return S_OK;
}

STDMETHODIMP CSerialIO::SetPauseDeadline(LONGLONG time) {
  // The port only stores this time for its users; WaitSilence gets its own limit as an argument.
  // No other data is published with it, so relaxed order is enough.
  m_pauseDeadline.store(time, std::memory_order_relaxed);
  return S_OK;
}

STDMETHODIMP CSerialIO::WaitSilence(LONGLONG until, BOOL* silent) {
  if (silent == nullptr) return E_POINTER;
  *silent = FALSE;
  // The wait takes no object lock, so other threads can still use or close the port meanwhile.
  return SystemCall(CurrentHandle(), [&](HANDLE handle) { return WaitCommSilence(handle, until, silent); });
}

STDMETHODIMP CSerialIO::GetCommProperties(WORD* packetLength, WORD* packetVersion, DWORD* serviceMask,
                                          DWORD* reserved1, DWORD* maxTxQueue, DWORD* maxRxQueue, DWORD* maxBaud,
                                          DWORD* provSubType, DWORD* provCapabilities, DWORD* settableParams,
                                          DWORD* settableBaud, WORD* settableData, WORD* settableStopParity,
                                          DWORD* currentTxQueue, DWORD* currentRxQueue, DWORD* provSpec1,
                                          DWORD* provSpec2, LPWSTR* provChar) {
  // Grouped in arrays so that all 18 pointers are checked before the first write: a null among
  // them leaves the others untouched.
  WORD* words[] = {packetLength, packetVersion, settableData, settableStopParity};
  DWORD* dwords[] = {serviceMask, reserved1, maxTxQueue, maxRxQueue, maxBaud, provSubType, provCapabilities,
                     settableParams, settableBaud, currentTxQueue, currentRxQueue, provSpec1, provSpec2};
  if (provChar == nullptr) return E_POINTER;
  for (WORD* out : words) {
    if (out == nullptr) return E_POINTER;
  }
  for (DWORD* out : dwords) {
    if (out == nullptr) return E_POINTER;
  }
  *provChar = nullptr;
  for (WORD* out : words) *out = 0;
  for (DWORD* out : dwords) *out = 0;
  COMMPROP properties{};
  // Called directly, not through SystemCall, so GetLastErrorCode keeps answering for an earlier
  // call. On failure the outputs stay at the zeros set above.
  if (!::GetCommProperties(CurrentHandle(), &properties)) return E_FAIL;
  *packetLength = properties.wPacketLength;
  *packetVersion = properties.wPacketVersion;
  *serviceMask = properties.dwServiceMask;
  *reserved1 = properties.dwReserved1;
  *maxTxQueue = properties.dwMaxTxQueue;
  *maxRxQueue = properties.dwMaxRxQueue;
  *maxBaud = properties.dwMaxBaud;
  *provSubType = properties.dwProvSubType;
  *provCapabilities = properties.dwProvCapabilities;
  *settableParams = properties.dwSettableParams;
  *settableBaud = properties.dwSettableBaud;
  *settableData = properties.wSettableData;
  *settableStopParity = properties.wSettableStopParity;
  *currentTxQueue = properties.dwCurrentTxQueue;
  *currentRxQueue = properties.dwCurrentRxQueue;
  *provSpec1 = properties.dwProvSpec1;
  *provSpec2 = properties.dwProvSpec2;
  // Ports here carry no provider characters.
  return CopyToTaskMemory(L"", provChar);
}
