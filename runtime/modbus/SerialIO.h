#pragma once
// One serial port of the runtime, offered through ISerialIO.
//
// The port's control block and time-outs are cached: a begin at depth 0 reads the driver (the time-outs
// only the first time after the handle changed), setters change only the cache, and the outermost end
// writes the driver only when a setter changed a value. The port
// semaphore (count 1, no owner) is the port's lock, held by the caller around one request and its answer.
//
// Every object may be called on any thread: the cache, the name and changes of the handle are guarded by the
// object's lock, which is never held across a transfer, so Close from another thread ends a blocked Read or
// Write. The handle and the last error are atomic, so that a transfer takes neither under the lock.

#include <atomic>
#include <optional>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/serial/serial.h"
#include "runtime/modbus/BinarySemaphore.h"
#include "runtime/modbus/ISerialIO.h"

class CSerialIO : public CComObjectRootEx<CComMultiThreadModel>, public ISerialIO {
 public:
  BEGIN_COM_MAP(CSerialIO)
  COM_INTERFACE_ENTRY(ISerialIO)
  END_COM_MAP()

  // Creates a closed port object and answers its ISerialIO.
  static HRESULT Create(ISerialIO** port);

  HRESULT FinalConstruct() { return InitState(); }
  void FinalRelease();

  // ISerialIO
  STDMETHOD(Close)() override;
  STDMETHOD(Open)(LPCWSTR fileName) override;
  STDMETHOD(GetLastErrorCode)(DWORD* error) override;
  STDMETHOD(BeginCommStateUpdate)() override;
  STDMETHOD(BeginTimeoutsUpdate)() override;
  STDMETHOD(Read)(BYTE* buffer, DWORD bytesToRead, DWORD* bytesRead) override;
  STDMETHOD(Unlock)() override;
  STDMETHOD(Lock)() override;
  STDMETHOD(SetAbortOnError)(BOOL value) override;
  STDMETHOD(SetBaudRate)(DWORD value) override;
  STDMETHOD(SetBinary)(BOOL value) override;
  STDMETHOD(SetByteSize)(BYTE value) override;
  STDMETHOD(SetDsrSensitivity)(BOOL value) override;
  STDMETHOD(SetDtrControl)(BYTE value) override;
  STDMETHOD(SetEofChar)(BYTE value) override;
  STDMETHOD(SetErrorCharFlag)(BOOL value) override;
  STDMETHOD(SetErrorChar)(BYTE value) override;
  STDMETHOD(SetEvtChar)(BYTE value) override;
  STDMETHOD(SetInX)(BOOL value) override;
  STDMETHOD(SetNull)(BOOL value) override;
  STDMETHOD(SetOutX)(BOOL value) override;
  STDMETHOD(SetOutxCtsFlow)(BOOL value) override;
  STDMETHOD(SetOutxDsrFlow)(BOOL value) override;
  STDMETHOD(SetParityChecking)(BOOL value) override;
  STDMETHOD(SetParityScheme)(BYTE value) override;
  STDMETHOD(SetReadIntervalTimeout)(DWORD value) override;
  STDMETHOD(SetReadTotalTimeoutConstant)(DWORD value) override;
  STDMETHOD(SetReadTotalTimeoutMultiplier)(DWORD value) override;
  STDMETHOD(SetRtsControl)(BYTE value) override;
  STDMETHOD(SetStopBits)(BYTE value) override;
  STDMETHOD(SetTXContinueOnXoff)(BOOL value) override;
  STDMETHOD(SetWriteTotalTimeoutConstant)(DWORD value) override;
  STDMETHOD(SetWriteTotalTimeoutMultiplier)(DWORD value) override;
  STDMETHOD(SetXoffChar)(BYTE value) override;
  STDMETHOD(SetXoffLim)(WORD value) override;
  STDMETHOD(SetXonChar)(BYTE value) override;
  STDMETHOD(SetXonLim)(WORD value) override;
  STDMETHOD(EndCommStateUpdate)() override;
  STDMETHOD(EndTimeoutsUpdate)() override;
  STDMETHOD(Write)(DWORD bytesToWrite, const BYTE* buffer, DWORD* bytesWritten) override;
  STDMETHOD(GetFileName)(LPWSTR* fileName) override;
  STDMETHOD(Purge)(DWORD flags) override;
  STDMETHOD(GetParityScheme)(BYTE* value) override;
  STDMETHOD(GetByteSize)(BYTE* value) override;
  STDMETHOD(GetStopBits)(BYTE* value) override;
  STDMETHOD(GetBaudRate)(DWORD* value) override;
  STDMETHOD(GetCommProperties)(WORD* packetLength, WORD* packetVersion, DWORD* serviceMask, DWORD* reserved1,
                               DWORD* maxTxQueue, DWORD* maxRxQueue, DWORD* maxBaud, DWORD* provSubType,
                               DWORD* provCapabilities, DWORD* settableParams, DWORD* settableBaud,
                               WORD* settableData, WORD* settableStopParity, DWORD* currentTxQueue,
                               DWORD* currentRxQueue, DWORD* provSpec1, DWORD* provSpec2, LPWSTR* provChar) override;
  STDMETHOD(GetReadIntervalTimeout)(DWORD* value) override;
  STDMETHOD(GetPauseDeadline)(LONGLONG* time) override;
  STDMETHOD(SetPauseDeadline)(LONGLONG time) override;
  STDMETHOD(WaitSilence)(LONGLONG until, BOOL* silent) override;

 private:
  // One cached driver structure with its update nesting. Where the driver keeps what it is given as it is
  // (the time-outs), the values it holds are remembered from the last read or write of this handle, and a
  // begin takes them from there: the driver is read once per handle, not once per transaction.
  template <class Settings>
  struct Cached {
    explicit Cached(bool remembers = false) : remembersDriver(remembers) {}
    Settings value{};
    LONG depth = 0;
    BOOL changed = FALSE;
    bool remembersDriver = false;
    std::optional<Settings> driver;
  };

  HRESULT InitState();
  HRESULT CloseLocked();
  // Runs call(handle) and stores the last error of the system call; E_FAIL when it failed.
  template <class Call>
  HRESULT SystemCall(HANDLE handle, Call call);
  template <class Settings>
  HRESULT BeginUpdate(Cached<Settings>& cache, BOOL (*read)(HANDLE, Settings*));
  template <class Settings>
  HRESULT EndUpdate(Cached<Settings>& cache, BOOL (*write)(HANDLE, Settings*));
  // Stores value into the cache through put when it differs from get's reading (both masked as the field is).
  template <class Settings, class Get, class Put>
  HRESULT Change(Cached<Settings>& cache, DWORD value, Get get, Put put);
  // The getters answer from the cached control block, never from the driver.
  template <class Value, class Get>
  HRESULT ReadCachedState(Value* value, Get get);
  HANDLE CurrentHandle();

  std::wstring m_fileName;
  std::atomic<HANDLE> m_hPort{INVALID_HANDLE_VALUE};
  Cached<DCB> m_state;
  Cached<COMMTIMEOUTS> m_timeouts{true};
  CBinarySemaphore m_portLock;  // the port semaphore
  std::atomic<DWORD> m_lastError{ERROR_SUCCESS};
  // Read and written under the port semaphore; atomic so that no caller can tear it.
  std::atomic<LONGLONG> m_pauseDeadline{0};
};
