#include "runtime/modbus/Transaction.h"

#include <algorithm>
#include <string>

#include "platform/com/objbase.h"
#include "platform/kernel/sync.h"
#include "platform/serial/serial.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/ModbusTrace.h"
#include "runtime/modbus/SerialTiming.h"

namespace {

constexpr BYTE kExceptionBit = 0x80;

DWORD DeviceTimeout(LONG milliseconds) {
  return milliseconds > 0 ? static_cast<DWORD>(milliseconds) : kDefaultDeviceTimeout;
}

// Further bytes of an RTU answer after its first three, by its function code; the rest of a frame for
// a function code whose length is not known.
DWORD RtuBytesAfterHeader(BYTE function, BYTE third) {
  if ((function & kExceptionBit) != 0) return 2;
  switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 12:
    case 17:
    case 20:
    case 21:
      return third + 2u;
    case 5:
    case 6:
    case 8:
    case 9:
    case 11:
    case 15:
    case 16:
      return 5;
    case 7:
      return 2;
    case 22:
      return 7;
    default:
      return kMaxRtuFrame - 3;
  }
}

// One Read call; false when it failed (ioError set) or returned nothing.
bool ReadSome(ISerialIO* port, BYTE* buffer, DWORD count, DWORD* read, DWORD* ioError) {
  *read = 0;
  if (FAILED(port->Read(buffer, count, read))) {
    port->GetLastErrorCode(ioError);
    return false;
  }
  return *read != 0;
}

void ReceiveAscii(ISerialIO* port, CMessageBuffer& answer, DWORD* ioError) {
  BYTE byte = 0;
  DWORD read = 0;
  DWORD noise = 0;
  do {
    if (!ReadSome(port, &byte, 1, &read, ioError)) return;
  } while (byte != ':' && ++noise <= kAsciiReceiveLimit);
  if (byte != ':') return;
  answer.WriteByte(byte);
  while (answer.Size() < kAsciiReceiveLimit && ReadSome(port, &byte, 1, &read, ioError)) {
    answer.WriteByte(byte);
    if (byte == '\n') return;
  }
}

void ReceiveRtu(ISerialIO* port, CMessageBuffer& answer, DWORD* ioError) {
  // Every answer is at least as long as an exception answer: its bytes come in one read, which never takes
  // a byte past the frame, and the header among them tells what the frame still needs, asked for in one read.
  constexpr DWORD kShortestAnswer = 5;
  constexpr DWORD kHeader = 3;
  BYTE area[kMaxRtuFrame];
  DWORD read = 0;
  if (!ReadSome(port, area, kShortestAnswer, &read, ioError)) {
    // A failed read keeps the header's bytes, as header and rest read apart did.
    for (DWORD i = 0; i < std::min(read, kHeader); ++i) answer.WriteByte(area[i]);
    return;
  }
  for (DWORD i = 0; i < read; ++i) answer.WriteByte(area[i]);
  // Fewer bytes: the line fell silent within the answer.
  if (read < kShortestAnswer) return;
  const DWORD length =
      kHeader + std::min<DWORD>(RtuBytesAfterHeader(area[1], area[2]), kMaxRtuFrame - kHeader);
  if (length <= kShortestAnswer) return;
  if (!ReadSome(port, area + kShortestAnswer, length - kShortestAnswer, &read, ioError)) return;
  for (DWORD i = 0; i < read; ++i) answer.WriteByte(area[kShortestAnswer + i]);
}

// Whether the answer is one whole frame: its RTU check sum holds, or its ASCII line ended.
bool IsWholeFrame(LONG mode, CMessageBuffer& answer) {
  if (answer.Size() == 0) return false;
  if (mode == kTransmissionModeAscii) return answer.PeekByte(static_cast<LONG>(answer.Size()) - 1) == '\n';
  CMessageBuffer pdu(answer.Size(), TRUE);
  LONG code = kFrameGood;
  return DecodeFrame(answer, mode, pdu, code) == S_OK;
}

std::wstring PortName(ISerialIO* port) {
  LPWSTR name = nullptr;
  std::wstring copy;
  if (SUCCEEDED(port->GetFileName(&name)) && name != nullptr) copy = name;
  CoTaskMemFree(name);
  return copy;
}

}  // namespace

HRESULT IOPrepare(ISerialIO* port, LONG, IQuarnelDevice* device) {
  LONG readTimeout = 0;
  LONG writeTimeout = 0;
  HRESULT hr = device->GetReadTimeout(&readTimeout);
  if (FAILED(hr)) return hr;
  hr = device->GetWriteTimeout(&writeTimeout);
  if (FAILED(hr)) return hr;
  if (FAILED(port->BeginTimeoutsUpdate())) return E_FAIL;
  const bool set = SUCCEEDED(port->SetReadTotalTimeoutMultiplier(0)) &&
                   SUCCEEDED(port->SetReadTotalTimeoutConstant(DeviceTimeout(readTimeout))) &&
                   SUCCEEDED(port->SetWriteTotalTimeoutMultiplier(0)) &&
                   SUCCEEDED(port->SetWriteTotalTimeoutConstant(DeviceTimeout(writeTimeout)));
  // The update is always ended, so that its nesting stays balanced.
  const bool ended = SUCCEEDED(port->EndTimeoutsUpdate());
  return set && ended ? S_OK : E_FAIL;
}

HRESULT IOTransmit(ISerialIO* port, LONG, const CMessageBuffer& request, DWORD* ioError) {
  *ioError = 0;
  port->Purge(PURGE_RXCLEAR);
  DWORD written = 0;
  if (FAILED(port->Write(request.Size(), request.Data(), &written))) port->GetLastErrorCode(ioError);
  return written == 0 ? S_FALSE : S_OK;
}

HRESULT IOReceive(ISerialIO* port, LONG mode, CMessageBuffer& answer, DWORD* ioError) {
  *ioError = 0;
  answer.Clear();
  if (mode == kTransmissionModeAscii) {
    ReceiveAscii(port, answer, ioError);
  } else {
    ReceiveRtu(port, answer, ioError);
    DWORD baud = 0;
    port->GetBaudRate(&baud);
    Sleep(RtuPauseMilliseconds(baud));
  }
  return answer.Size() == 0 ? S_FALSE : S_OK;
}

void AwaitSilence(ISerialIO* port, IQuarnelDevice* device) {
  DWORD gap = 0;
  LONG readTimeout = 0;
  if (FAILED(port->GetReadIntervalTimeout(&gap)) || gap == 0 || gap == MAXDWORD ||
      FAILED(device->GetReadTimeout(&readTimeout)))
    return;
  // Each read lasts at most one gap, and returns nothing only after a gap of silence.
  port->BeginTimeoutsUpdate();
  port->SetReadTotalTimeoutMultiplier(0);
  port->SetReadTotalTimeoutConstant(gap);
  if (FAILED(port->EndTimeoutsUpdate())) return;
  BYTE area[kMaxRtuFrame];
  DWORD read = 0;
  for (DWORD waited = 0; waited <= DeviceTimeout(readTimeout); waited += gap) {
    if (FAILED(port->Read(area, sizeof area, &read)) || read == 0) return;
  }
}

HRESULT Transact(ISerialIO* port, LONG mode, IQuarnelDevice* device, const CMessageBuffer& request,
                 CMessageBuffer& answer, DWORD* ioError) {
  const HRESULT prepared = IOPrepare(port, mode, device);
  if (FAILED(prepared)) {
    ModbusTrace(L"IOPrepare call FAILED!", kModbusTraceFailure);
    return prepared;
  }
  answer.Clear();
  HRESULT hr = IOTransmit(port, mode, request, ioError);
  if (*ioError == 0) hr = IOReceive(port, mode, answer, ioError);
  // The rest of an answer cut short, or one that comes late, would be read as the next request's
  // answer, and a slave answering every request keeps the line out of step for good.
  if (*ioError == 0 && !IsWholeFrame(mode, answer)) AwaitSilence(port, device);
  ModbusTraceBuilt(kModbusTraceTransaction, [&] {
    return PortName(port) + L": \nQuery: [" + request.HexDump() + L"], \nResponse: [" + answer.HexDump() + L"].";
  });
  return hr;
}
