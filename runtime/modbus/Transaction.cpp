#include "runtime/modbus/Transaction.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "platform/com/objbase.h"
#include "platform/serial/serial.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/ModbusTrace.h"
#include "runtime/modbus/SerialTiming.h"

namespace {

constexpr BYTE kExceptionBit = 0x80;

DWORD DeviceTimeout(LONG milliseconds) {
  return milliseconds > 0 ? static_cast<DWORD>(milliseconds) : kDefaultDeviceTimeout;
}

// Data bytes of an answer after its first three (address, function code, third byte) and before its check,
// by its function code; none for a function code whose length is not known.
std::optional<DWORD> DataBytesAfterHeader(BYTE function, BYTE third) {
  if ((function & kExceptionBit) != 0) return 0;
  switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 12:
    case 17:
    case 20:
    case 21:
      return third;
    case 5:
    case 6:
    case 8:
    case 9:
    case 11:
    case 15:
    case 16:
      return 3;
    case 7:
      return 0;
    case 22:
      return 5;
    default:
      return std::nullopt;
  }
}

// Further bytes of an RTU answer after its first three; the rest of a frame for an unknown function code.
DWORD RtuBytesAfterHeader(BYTE function, BYTE third) {
  const std::optional<DWORD> data = DataBytesAfterHeader(function, third);
  return data ? *data + 2 : kMaxRtuFrame - 3;
}

// ':', the address, the function code and one byte, the LRC, CR LF: no ASCII answer is shorter.
constexpr DWORD kShortestAsciiAnswer = 11;
// ':' and the hexadecimal pairs of the address, the function code and the third byte.
constexpr DWORD kAsciiHeader = 7;
// Characters scanned for the ':' before the receive gives up on a line of noise.
constexpr DWORD kAsciiNoiseLimit = kAsciiReceiveLimit + 1;

// The value of an upper-case hexadecimal pair, as the frame codec reads it; -1 when it is none.
int AsciiPair(BYTE high, BYTE low) {
  const auto digit = [](BYTE c) { return c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1); };
  const int h = digit(high);
  const int l = digit(low);
  return h < 0 || l < 0 ? -1 : h * 16 + l;
}

// Characters of the ASCII answer that begins with frame (':' first), at least as many as it has: what its
// header announces once it is there, else the shortest answer.
DWORD AsciiAnswerLength(const CMessageBuffer& frame) {
  const DWORD size = frame.Size();
  if (size < kAsciiHeader) return kShortestAsciiAnswer;
  const BYTE* at = frame.Data();
  const int function = AsciiPair(at[3], at[4]);
  const int third = AsciiPair(at[5], at[6]);
  std::optional<DWORD> data;
  if (function >= 0 && third >= 0) data = DataBytesAfterHeader(static_cast<BYTE>(function), static_cast<BYTE>(third));
  // Unknown: the line feed is looked for one character at a time, as nothing tells where it comes.
  if (!data) return std::max(kShortestAsciiAnswer, size + 1);
  return std::max(1 + 2 * (3 + *data + 1) + 2, size + 1);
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

// Every read asks for no more than the answer still needs at the least, so that none reaches past the line
// feed of an answer as long as its header announces: the bytes behind it stay on the line. Noise before the
// ':' takes the place of answer characters in such a read, never adds to it. A read that returns nothing or
// fails ends the receive; one that returns less goes on, as the line may only have paused.
void ReceiveAscii(ISerialIO* port, CMessageBuffer& answer, DWORD* ioError) {
  BYTE area[kAsciiReceiveLimit];
  DWORD read = 0;
  DWORD scanned = 0;
  while (answer.Size() == 0) {
    if (scanned >= kAsciiNoiseLimit) return;
    const DWORD want = std::min(kShortestAsciiAnswer, kAsciiNoiseLimit - scanned);
    const bool more = ReadSome(port, area, want, &read, ioError);
    const BYTE* const last = area + read;
    const BYTE* colon = std::find(static_cast<const BYTE*>(area), last, ':');
    scanned += static_cast<DWORD>(colon - area);
    if (colon != last) {
      const BYTE* end = std::find(colon, last, '\n');
      answer.WriteBytes(std::span<const BYTE>(colon, end == last ? end : end + 1));
      if (end != last) return;
    }
    if (!more) return;
  }
  while (answer.Size() < kAsciiReceiveLimit) {
    const DWORD want = std::min(AsciiAnswerLength(answer), kAsciiReceiveLimit) - answer.Size();
    const bool more = ReadSome(port, area, want, &read, ioError);
    // A line feed before the count came ends an answer shorter than its header announced; what the read
    // took behind it would be purged before the next request.
    const BYTE* const last = area + read;
    const BYTE* end = std::find(static_cast<const BYTE*>(area), last, '\n');
    answer.WriteBytes(std::span<const BYTE>(static_cast<const BYTE*>(area), end == last ? end : end + 1));
    if (end != last || !more) return;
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
    answer.WriteBytes(std::span<const BYTE>(area, std::min(read, kHeader)));
    return;
  }
  answer.WriteBytes(std::span<const BYTE>(area, read));
  // Fewer bytes: the line fell silent within the answer.
  if (read < kShortestAnswer) return;
  const DWORD length =
      kHeader + std::min<DWORD>(RtuBytesAfterHeader(area[1], area[2]), kMaxRtuFrame - kHeader);
  if (length <= kShortestAnswer) return;
  if (!ReadSome(port, area + kShortestAnswer, length - kShortestAnswer, &read, ioError)) return;
  answer.WriteBytes(std::span<const BYTE>(area + kShortestAnswer, read));
}

// Whether the answer is one whole frame: its RTU check sum holds, or its ASCII line ended. The frame is
// checked where it lies; the range decodes it later.
bool IsWholeFrame(LONG mode, const CMessageBuffer& answer) {
  const DWORD size = answer.Size();
  if (size == 0) return false;
  if (mode == kTransmissionModeAscii) return answer.Data()[size - 1] == '\n';
  return size > 2 && size <= kMaxRtuFrame && ModbusCrc16(answer.Bytes()) == 0;
}

// Moves the port's pause deadline to the pause after now, on a character just heard; never earlier than it
// was, whatever the baud rate is now.
void ExtendPause(ISerialIO* port) {
  DWORD baud = 0;
  port->GetBaudRate(&baud);
  const LONGLONG until = RtuPauseDeadline(LineClock().Now(), baud);
  LONGLONG deadline = 0;
  port->GetPauseDeadline(&deadline);
  if (until > deadline) port->SetPauseDeadline(until);
}

// Waits for the end of the port's pause when it has not passed yet; true when the line was watched and
// brought nothing during the wait, so that its receive queue is empty.
bool AwaitPauseEnd(ISerialIO* port) {
  LONGLONG deadline = 0;
  if (FAILED(port->GetPauseDeadline(&deadline))) return false;
  CLineClock& clock = LineClock();
  return clock.Now() < deadline && clock.WaitUntilSilent(deadline, port);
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
  // The purge comes after the pause, so that it also drops what came during it; after a pause that heard
  // nothing there is nothing to drop.
  if (!AwaitPauseEnd(port)) port->Purge(PURGE_RXCLEAR);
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
    // The pause runs from here while the answer is decoded and delivered; the next request waits for
    // its end. The end of the receive stands for the last character, which came no later.
    ExtendPause(port);
    // A failed read may close the port, and a port opened again knows no deadline: the pause is kept now.
    if (*ioError != 0) AwaitPauseEnd(port);
  }
  return answer.Size() == 0 ? S_FALSE : S_OK;
}

void AwaitSilence(ISerialIO* port, LONG mode, IQuarnelDevice* device) {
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
    // Characters dropped are characters heard: the pause after an RTU answer runs from the last of them.
    if (mode != kTransmissionModeAscii) ExtendPause(port);
  }
}

HRESULT Transact(ISerialIO* port, LONG mode, IQuarnelDevice* device, const CMessageBuffer& request,
                 CMessageBuffer& answer, DWORD* ioError, bool* wholeFrame) {
  // A thread that transacts keeps the pauses of lines, each of which would otherwise narrow and widen
  // its timer slack again.
  NarrowTimerSlack();
  const HRESULT prepared = IOPrepare(port, mode, device);
  if (FAILED(prepared)) {
    ModbusTrace(L"IOPrepare call FAILED!", kModbusTraceFailure);
    return prepared;
  }
  answer.Clear();
  HRESULT hr = IOTransmit(port, mode, request, ioError);
  if (*ioError == 0) hr = IOReceive(port, mode, answer, ioError);
  // The rest of an answer cut short would be read as the next request's answer, and a slave answering
  // every request keeps the line out of step for good. A device that said nothing has nothing left to
  // wait out: its transaction ends at its read time-out, with the port free for the next device.
  const bool whole = *ioError == 0 && IsWholeFrame(mode, answer);
  if (*ioError == 0 && answer.Size() != 0 && !whole) AwaitSilence(port, mode, device);
  if (wholeFrame != nullptr) *wholeFrame = whole;
  ModbusTraceBuilt(kModbusTraceTransaction, [&] {
    return PortName(port) + L": \nQuery: [" + request.HexDump() + L"], \nResponse: [" + answer.HexDump() + L"].";
  });
  return hr;
}
