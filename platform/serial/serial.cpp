// The Win32 serial calls, over the port objects behind handles.

#include "platform/serial/serial.h"

#include "platform/kernel/system.h"
#include "platform/serial/SerialPort.h"

using platform::serial::SerialPort;

namespace {

// Answers the Win32 serial calls by checking their arguments, finding the port behind the handle
// and passing the work to it. CreateFileA makes the port and its handle, and the other calls reach
// the port through WithPort. Bad arguments are reported here through the last error, while a port
// method sets its own before it answers FALSE.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Runs call on the port behind file; FALSE, with the last error set, for anything that is not an open port.
template <class Call>
BOOL WithPort(HANDLE file, Call call) {
  // The reference is held in a local until call has returned. A failed lookup sets no error here,
  // so the lookup itself has to leave the last error behind.
  platform::KernelRef<SerialPort> port = platform::ReferenceHandleAs<SerialPort>(file);
  return port ? call(*port) : FALSE;
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD /*desiredAccess*/, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE /*templateFile*/) {
  // A port is never created, so OPEN_EXISTING is the only disposition accepted. The access and
  // share arguments are ignored.
  if (fileName == nullptr || creationDisposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Refusing overlapped handles here lets ReadFile and WriteFile treat every transfer as
  // synchronous.
  if ((flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::string path;
  DWORD error = platform::serial::ResolvePortPath(fileName, path);
  SerialPort* port = nullptr;
  // The port is opened only if the path resolved, so error holds the first failure.
  if (error == ERROR_SUCCESS) error = SerialPort::Open(path, port);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = platform::InsertHandle(port);
  // InsertHandle signals failure with null, but callers of CreateFileA test for
  // INVALID_HANDLE_VALUE.
  return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  // Cleared before any check, so that a refused call reports 0 bytes and not a stale count.
  if (bytesRead != nullptr) *bytesRead = 0;
  if (overlapped != nullptr || bytesRead == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // A null buffer is accepted with a count of 0, as nothing is stored through it.
  if (buffer == nullptr && bytesToRead != 0) return Fail(ERROR_NOACCESS);
  return WithPort(file, [&](SerialPort& port) {
    return port.Read(static_cast<BYTE*>(buffer), bytesToRead, *bytesRead);
  });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (overlapped != nullptr || bytesWritten == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // As in ReadFile, a null buffer passes only when there is nothing to write.
  if (buffer == nullptr && bytesToWrite != 0) return Fail(ERROR_NOACCESS);
  return WithPort(file, [&](SerialPort& port) {
    return port.Write(static_cast<const BYTE*>(buffer), bytesToWrite, *bytesWritten);
  });
}

BOOL GetCommState(HANDLE file, LPDCB dcb) {
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return WithPort(file, [&](SerialPort& port) { return port.GetState(*dcb); });
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return WithPort(file, [&](SerialPort& port) { return port.SetState(*dcb); });
}

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return WithPort(file, [&](SerialPort& port) { return port.GetTimeouts(*timeouts); });
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return WithPort(file, [&](SerialPort& port) { return port.SetTimeouts(*timeouts); });
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
  return WithPort(file, [&](SerialPort& port) { return port.Purge(flags); });
}

BOOL WaitCommSilence(HANDLE file, LONGLONG deadline, LPBOOL silent) {
  if (silent == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *silent = FALSE;
  return WithPort(file, [&](SerialPort& port) {
    bool quiet = false;
    // The port reports through a bool while the caller's variable is a BOOL, hence the local. It
    // is copied out even when the wait fails, and stays FALSE unless the port set it.
    const BOOL waited = port.WaitSilence(deadline, quiet);
    *silent = quiet ? TRUE : FALSE;
    return waited;
  });
}

BOOL GetCommProperties(HANDLE file, LPCOMMPROP properties) {
  if (properties == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return WithPort(file, [&](SerialPort& port) { return port.GetProperties(*properties); });
}
