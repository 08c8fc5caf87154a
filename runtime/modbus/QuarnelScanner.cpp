/*
 * Keeps two maps, from port nodes to open serial ports and from device nodes to communication
 * states, and creates the read and write operations. Lookups in both maps go through FindOrAdd and
 * removals through RemoveEntry, which differ only in the callbacks they are given. For a port,
 * GetPortIO has the node's settings read first, then OpenPort configures the line and its read
 * interval time-out while the port lock is held. Stopping empties the port map only, so the next
 * GetPortIO opens the port again with freshly read settings.
 */
#include "runtime/modbus/QuarnelScanner.h"

#include "platform/com/objbase.h"
#include "platform/kernel/winerror.h"
#include "runtime/addressspace/ICPPObject.h"
#include "runtime/addressspace/OPCMemoryNode.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/ModbusTrace.h"
#include "runtime/modbus/QuarnelDeviceState.h"
#include "runtime/modbus/QuarnelReadOperation.h"
#include "runtime/modbus/QuarnelWriteOperation.h"
#include "runtime/modbus/SerialIO.h"
#include "runtime/modbus/SerialTiming.h"

namespace {

// Whether the object is an address-space node that has been removed. Such a node gets no port and no
// state: the tags of its deleted items still hold it and ask, and would open the line of a deleted port
// again, keep it open for good and poll its devices.
bool IsRemovedNode(IUnknown* object) {
  // An object without ICPPObject gives a null pointer here and counts as not removed.
  CComQIPtr<ICPPObject> node(object);
  return node && node->GetObject()->IsRemoved();
}

// Copies the node's settings one by one and stops at the first failure, which may leave the
// structure partly filled, so callers use it only on success.
HRESULT ReadPortSettings(IQuarnelPort* port, SPortOpenSettings* settings) {
  CComQIPtr<IKeldaSerialPort> serial(port);
  if (!serial) return E_NOINTERFACE;
  LPWSTR name = nullptr;
  HRESULT hr = serial->GetFileName(&name);
  if (FAILED(hr)) return hr;
  // The name is copied before its buffer is freed; a null name becomes an empty string.
  settings->serial.fileName = name != nullptr ? name : L"";
  CoTaskMemFree(name);
  SSerialSettings& s = settings->serial;
  hr = port->GetTransmissionMode(&settings->transmissionMode);
  if (SUCCEEDED(hr)) hr = serial->GetBaudRate(&s.baudRate);
  if (SUCCEEDED(hr)) hr = serial->GetByteSize(&s.byteSize);
  if (SUCCEEDED(hr)) hr = serial->GetOutxCtsFlow(&s.outxCtsFlow);
  if (SUCCEEDED(hr)) hr = serial->GetParityChecking(&s.parityChecking);
  if (SUCCEEDED(hr)) hr = serial->GetParityScheme(&s.parityScheme);
  if (SUCCEEDED(hr)) hr = serial->GetRtsControl(&s.rtsControl);
  if (SUCCEEDED(hr)) hr = serial->GetStopBits(&s.stopBits);
  return hr;
}

// The interface's entry, with a new reference; false when there is none.
template <class Map, class Key, class Value>
bool FindEntry(Map& map, Key* key, Value** value) {
  // The caller holds the map's lock. On a miss the output is left untouched.
  const auto found = map.find(CComPtr<Key>(key));
  if (found == map.end()) return false;
  found->second.CopyTo(value);
  return true;
}

}  // namespace

BYTE BitsPerCharacter(BYTE byteSize, BYTE parityScheme, BYTE stopBits) {
  // Any non-zero parity scheme adds one bit, whatever its value: 8 data bits, scheme 2 and stop
  // code 2 give 8 + 1 + 2 + 1 = 12.
  return static_cast<BYTE>(byteSize + (parityScheme != 0 ? 1 : 0) + stopBits + 1);
}

// The time is worked out in seconds and its fraction of a millisecond is cut off, not rounded:
// 1.0117 s becomes 1011. The output is not written when the mode is refused.
HRESULT ReadIntervalTimeout(const SPortOpenSettings& settings, DWORD* milliseconds) {
  const SSerialSettings& s = settings.serial;
  const float x = CharacterTime(s.baudRate, BitsPerCharacter(s.byteSize, s.parityScheme, s.stopBits));
  float seconds = 0;
  if (settings.transmissionMode == kTransmissionModeAscii) {
    seconds = AddTimes(x, 1.0f);
  } else if (settings.transmissionMode == kTransmissionModeRtu) {
    seconds = FrameGapPlusCharacter(x, 256.0f);
  } else {
    return E_FAIL;
  }
  *milliseconds = static_cast<DWORD>(static_cast<double>(seconds) * 1000.0);
  return S_OK;
}

bool IsDeadPortError(DWORD error) { return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_INVALID_HANDLE; }

CQuarnelScanner::CQuarnelScanner() {
  InitializeCriticalSection(&m_portLock);
  InitializeCriticalSection(&m_deviceStateLock);
}

CQuarnelScanner::~CQuarnelScanner() {
  // No lock is taken from here on, so no other thread may still be using the scanner. The entries
  // are released before the lock that guards them is deleted.
  m_memoryAS.Release();
  m_deviceStateMap.clear();
  DeleteCriticalSection(&m_deviceStateLock);
  m_portMap.clear();
  DeleteCriticalSection(&m_portLock);
}

STDMETHODIMP CQuarnelScanner::Stop() {
  const HRESULT hr = COPCScanner::Stop();
  // Runs even when the toolkit's stop failed, so the ports are closed either way. The toolkit's
  // failure takes precedence in the result; a second pass over an already emptied map just returns
  // S_OK.
  const HRESULT stopped = StopDevice();
  return FAILED(hr) ? hr : stopped;
}

HRESULT CQuarnelScanner::StopDevice() { return ClosePorts(); }

STDMETHODIMP CQuarnelScanner::SetConfiguration(IKeldaConfiguration* configuration) {
  HRESULT hr = COPCScanner::SetConfiguration(configuration);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaAddressSpace> space;
  hr = GetAddressSpace(&space);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaMemoryAS> previous;  // released after the lock is left
  CWriteLock lock(&m_portLock);
  // Moving the old pointer out leaves the member null for the query below. If the address space
  // lacks the interface the member stays null, and the call still succeeds.
  previous = std::move(m_memoryAS);
  space.QueryInterface(&m_memoryAS);
  return S_OK;
}

HRESULT CQuarnelScanner::CreateReadOperation(IKeldaReadOperation** operation) {
  if (operation == nullptr) return E_POINTER;
  return FAILED(CreateComObject<CQuarnelReadOperation>(operation)) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CQuarnelScanner::CreateWriteOperation(IKeldaWriteOperation** operation) {
  if (operation == nullptr) return E_POINTER;
  return FAILED(CreateComObject<CQuarnelWriteOperation>(operation)) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CQuarnelScanner::ClosePorts() {
  // Declared outside the locked block, so the map's references are released only after the port
  // lock is left.
  CPortMap closing;
  HRESULT result = S_OK;
  {
    CWriteLock lock(&m_portLock);
    for (const auto& [port, io] : m_portMap) {
      // One port that fails to close does not keep the others open, and its entry is dropped as
      // well.
      if (FAILED(io->Close())) {
        ModbusTrace(L"Failure in CQuarnelScanner::Stop", kModbusTraceFailure);
        result = S_FALSE;
      }
    }
    closing.swap(m_portMap);
  }
  return result;
}

HRESULT CQuarnelScanner::CreateSerialIO(ISerialIO** io) { return CSerialIO::Create(io); }

HRESULT CQuarnelScanner::CreateDeviceState(IQuarnelDevice* device, IQuarnelDeviceState** state) {
  CComPtr<IQuarnelDeviceState> made;
  HRESULT hr = CreateComObject<CQuarnelDeviceState>(&made.p);
  if (FAILED(hr)) return hr;
  // The state is handed out only once attached; on failure it is released here and the output is
  // not written.
  hr = made->Attach(device);
  if (FAILED(hr)) return hr;
  *state = made.Detach();
  return S_OK;
}

HRESULT CQuarnelScanner::OpenPort(const SPortOpenSettings& settings, ISerialIO** io) {
  *io = nullptr;
  CComPtr<ISerialIO> port;
  HRESULT hr = CreateSerialIO(&port);
  if (FAILED(hr)) return hr;
  // Every failure below releases the new object, which closes its handle.
  hr = port->Open(settings.serial.fileName.c_str());
  if (FAILED(hr)) return hr;
  const SSerialSettings& s = settings.serial;
  hr = port->BeginCommStateUpdate();
  if (FAILED(hr)) return hr;
  // The first setter that fails skips the rest. Null stripping is turned off because a binary
  // Modbus frame may contain zero bytes, which would otherwise be lost from it.
  const bool set = SUCCEEDED(port->SetBaudRate(s.baudRate)) && SUCCEEDED(port->SetBinary(TRUE)) &&
                   SUCCEEDED(port->SetByteSize(s.byteSize)) && SUCCEEDED(port->SetNull(FALSE)) &&
                   SUCCEEDED(port->SetOutxCtsFlow(s.outxCtsFlow)) &&
                   SUCCEEDED(port->SetParityChecking(s.parityChecking)) &&
                   SUCCEEDED(port->SetParityScheme(s.parityScheme)) &&
                   SUCCEEDED(port->SetRtsControl(s.rtsControl)) && SUCCEEDED(port->SetStopBits(s.stopBits));
  // The update is always ended, so that its nesting stays balanced.
  hr = port->EndCommStateUpdate();
  if (!set || FAILED(hr)) return E_FAIL;
  DWORD interval = 0;
  hr = ReadIntervalTimeout(settings, &interval);
  if (FAILED(hr)) return hr;
  if (FAILED(port->BeginTimeoutsUpdate())) return E_FAIL;
  const bool timed = SUCCEEDED(port->SetReadIntervalTimeout(interval));
  // EndTimeoutsUpdate stands first in the condition so that it runs even when setting the interval
  // failed.
  if (FAILED(port->EndTimeoutsUpdate()) || !timed) return E_FAIL;
  *io = port.Detach();
  return S_OK;
}

// Looks the key up under the shared lock, prepares without a lock, then looks again under the
// exclusive lock before making anything. A hit on the first look runs neither callback; a hit on
// the second discards what prepare produced. A removed node is refused even if its entry is still
// in the map.
template <class Key, class Value, class Prepare, class Make>
HRESULT CQuarnelScanner::FindOrAdd(std::map<CComPtr<Key>, CComPtr<Value>, SInterfaceIdentityLess>& map,
                                   CRITICAL_SECTION* lock, Key* key, Value** value, Prepare prepare, Make make) {
  if (IsRemovedNode(key)) return E_FAIL;
  {
    CReadLock read(lock);
    if (FindEntry(map, key, value)) return S_OK;
  }
  HRESULT hr = prepare();
  if (FAILED(hr)) return hr;
  CWriteLock write(lock);
  // Another caller may have added it meanwhile: one entry per node. A node removed meanwhile has dropped
  // its entry already (under this lock), so it must not get a new one.
  if (FindEntry(map, key, value)) return S_OK;
  if (IsRemovedNode(key)) return E_FAIL;
  CComPtr<Value> made;
  // Runs under the exclusive lock, so two callers cannot both open the same port; other lookups in
  // this map wait until it is done. A failure adds no entry, and the next call tries again.
  hr = make(&made.p);
  if (FAILED(hr)) return hr;
  // The map takes its own reference, and the one held by the local pointer then passes to the
  // caller.
  map.emplace(CComPtr<Key>(key), made);
  *value = made.Detach();
  return S_OK;
}

template <class Key, class Value, class Drop>
HRESULT CQuarnelScanner::RemoveEntry(std::map<CComPtr<Key>, CComPtr<Value>, SInterfaceIdentityLess>& map,
                                     CRITICAL_SECTION* lock, Key* key, Drop drop) {
  CComPtr<Value> removed;  // released after the lock is left
  CWriteLock write(lock);
  const auto found = map.find(CComPtr<Key>(key));
  if (found == map.end()) return E_INVALIDARG;
  removed = found->second;
  map.erase(found);
  // The entry is already gone when drop runs, so a failing drop is reported but does not bring it
  // back.
  return drop(removed.p);
}

STDMETHODIMP CQuarnelScanner::GetPortIO(IQuarnelPort* port, ISerialIO** io) {
  if (io == nullptr || port == nullptr) return E_POINTER;
  *io = nullptr;
  // The node's settings are read before the port lock is taken (see the lock order).
  SPortOpenSettings settings;
  // Both callbacks share the local settings: the first fills them, the second opens with them. A
  // port that is already open is returned as it is, so changed node settings take effect only
  // after it has been closed and opened again.
  return FindOrAdd(
      m_portMap, &m_portLock, port, io, [&] { return ReadPortSettings(port, &settings); },
      [&](ISerialIO** opened) { return OpenPort(settings, opened); });
}

STDMETHODIMP CQuarnelScanner::ClosePort(IQuarnelPort* port) {
  // Callers that still hold the port object keep a valid reference, but to a closed port.
  return RemoveEntry(m_portMap, &m_portLock, port, [](ISerialIO* io) { return io->Close(); });
}

STDMETHODIMP CQuarnelScanner::GetDeviceState(IQuarnelDevice* device, IQuarnelDeviceState** state) {
  if (device == nullptr || state == nullptr) return E_POINTER;
  *state = nullptr;
  // Made and attached (which reads the device) before the device-state lock is taken.
  CComPtr<IQuarnelDeviceState> made;
  // The second callback only copies the finished state's reference. If another caller added one
  // first, that one is returned and this one is released on return. Any creation failure is
  // reported as E_FAIL.
  return FindOrAdd(
      m_deviceStateMap, &m_deviceStateLock, device, state,
      [&] { return FAILED(CreateDeviceState(device, &made)) ? E_FAIL : S_OK; },
      [&](IQuarnelDeviceState** added) { return made.CopyTo(added); });
}

STDMETHODIMP CQuarnelScanner::ReleaseDeviceState(IQuarnelDevice* device) {
  // Nothing needs doing under the lock; the map's reference goes once it is left. A device that
  // never had a state gives E_INVALIDARG.
  return RemoveEntry(m_deviceStateMap, &m_deviceStateLock, device, [](IQuarnelDeviceState*) { return S_OK; });
}
