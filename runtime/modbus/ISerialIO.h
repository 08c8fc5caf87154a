#pragma once
// The runtime's access to one serial port. The slot order of the methods is part of the interface.

#include "platform/com/unknown.h"

struct ISerialIO : IUnknown {
  QUARNEL_INTERFACE_ID(0x5E0B7C3A, 0x91D2, 0x4F6B, 0xA8, 0xC4, 0x2D, 0x17, 0xE9, 0x3B, 0x6F, 0x05);

  STDMETHOD(Close)() PURE;
  STDMETHOD(Open)(LPCWSTR fileName) PURE;
  STDMETHOD(GetLastErrorCode)(DWORD* error) PURE;
  STDMETHOD(BeginCommStateUpdate)() PURE;
  STDMETHOD(BeginTimeoutsUpdate)() PURE;
  STDMETHOD(Read)(BYTE* buffer, DWORD bytesToRead, DWORD* bytesRead) PURE;
  STDMETHOD(Unlock)() PURE;
  STDMETHOD(Lock)() PURE;
  STDMETHOD(SetAbortOnError)(BOOL value) PURE;
  STDMETHOD(SetBaudRate)(DWORD value) PURE;
  STDMETHOD(SetBinary)(BOOL value) PURE;
  STDMETHOD(SetByteSize)(BYTE value) PURE;
  STDMETHOD(SetDsrSensitivity)(BOOL value) PURE;
  STDMETHOD(SetDtrControl)(BYTE value) PURE;
  STDMETHOD(SetEofChar)(BYTE value) PURE;
  STDMETHOD(SetErrorCharFlag)(BOOL value) PURE;
  STDMETHOD(SetErrorChar)(BYTE value) PURE;
  STDMETHOD(SetEvtChar)(BYTE value) PURE;
  STDMETHOD(SetInX)(BOOL value) PURE;
  STDMETHOD(SetNull)(BOOL value) PURE;
  STDMETHOD(SetOutX)(BOOL value) PURE;
  STDMETHOD(SetOutxCtsFlow)(BOOL value) PURE;
  STDMETHOD(SetOutxDsrFlow)(BOOL value) PURE;
  STDMETHOD(SetParityChecking)(BOOL value) PURE;
  STDMETHOD(SetParityScheme)(BYTE value) PURE;
  STDMETHOD(SetReadIntervalTimeout)(DWORD value) PURE;
  STDMETHOD(SetReadTotalTimeoutConstant)(DWORD value) PURE;
  STDMETHOD(SetReadTotalTimeoutMultiplier)(DWORD value) PURE;
  STDMETHOD(SetRtsControl)(BYTE value) PURE;
  STDMETHOD(SetStopBits)(BYTE value) PURE;
  STDMETHOD(SetTXContinueOnXoff)(BOOL value) PURE;
  STDMETHOD(SetWriteTotalTimeoutConstant)(DWORD value) PURE;
  STDMETHOD(SetWriteTotalTimeoutMultiplier)(DWORD value) PURE;
  STDMETHOD(SetXoffChar)(BYTE value) PURE;
  STDMETHOD(SetXoffLim)(WORD value) PURE;
  STDMETHOD(SetXonChar)(BYTE value) PURE;
  STDMETHOD(SetXonLim)(WORD value) PURE;
  STDMETHOD(EndCommStateUpdate)() PURE;
  STDMETHOD(EndTimeoutsUpdate)() PURE;
  STDMETHOD(Write)(DWORD bytesToWrite, const BYTE* buffer, DWORD* bytesWritten) PURE;
  STDMETHOD(GetFileName)(LPWSTR* fileName) PURE;
  STDMETHOD(Purge)(DWORD flags) PURE;
  STDMETHOD(GetParityScheme)(BYTE* value) PURE;
  STDMETHOD(GetByteSize)(BYTE* value) PURE;
  STDMETHOD(GetStopBits)(BYTE* value) PURE;
  STDMETHOD(GetBaudRate)(DWORD* value) PURE;
  STDMETHOD(GetCommProperties)(WORD* packetLength, WORD* packetVersion, DWORD* serviceMask, DWORD* reserved1,
                               DWORD* maxTxQueue, DWORD* maxRxQueue, DWORD* maxBaud, DWORD* provSubType,
                               DWORD* provCapabilities, DWORD* settableParams, DWORD* settableBaud,
                               WORD* settableData, WORD* settableStopParity, DWORD* currentTxQueue,
                               DWORD* currentRxQueue, DWORD* provSpec1, DWORD* provSpec2, LPWSTR* provChar) PURE;
  // The read interval time-out in use: the silence that ends a frame on this line.
  STDMETHOD(GetReadIntervalTimeout)(DWORD* value) PURE;
  // The earliest time of the port's next request on the line clock (runtime/modbus/SerialTiming.h): the
  // pause after the last RTU answer. 0 until an answer has been read; kept while the port object lives,
  // whoever polls through it.
  STDMETHOD(GetPauseDeadline)(LONGLONG* time) PURE;
  STDMETHOD(SetPauseDeadline)(LONGLONG time) PURE;
  // Waits until until (monotonic nanoseconds) unless a character comes first or the port closes. *silent is
  // TRUE when the wait reached until with the receive queue empty; FALSE, possibly without a wait, when that
  // is not known. E_FAIL (GetLastErrorCode tells why) when the wait failed.
  STDMETHOD(WaitSilence)(LONGLONG until, BOOL* silent) PURE;

 protected:
  ~ISerialIO() = default;
};
inline constexpr const IID& IID_ISerialIO = ISerialIO::kIid;
