#include "runtime/modbus/FrameCodec.h"

#include <array>

namespace {

// The two byte tables of the Modbus serial line standard, derived from the reflected polynomial
// 0xA001: the high-order table holds the low byte of each register value, the low-order table its high byte.
struct CrcTables {
  std::array<BYTE, 256> high{};
  std::array<BYTE, 256> low{};
};

constexpr CrcTables MakeCrcTables() {
  CrcTables tables;
  for (unsigned index = 0; index < 256; ++index) {
    unsigned value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? (value >> 1) ^ 0xA001 : value >> 1;
    tables.high[index] = static_cast<BYTE>(value & 0xFF);
    tables.low[index] = static_cast<BYTE>(value >> 8);
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();
static_assert(kCrcTables.high[1] == 0xC1 && kCrcTables.low[1] == 0xC0, "tables as published");

constexpr char kHexDigits[] = "0123456789ABCDEF";

// 0 to 15 for an upper-case hexadecimal digit, -1 otherwise.
int HexValue(BYTE c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void WriteHex(CMessageBuffer& frame, BYTE value) {
  frame.WriteByte(static_cast<BYTE>(kHexDigits[value >> 4]));
  frame.WriteByte(static_cast<BYTE>(kHexDigits[value & 0x0F]));
}

// The byte of the hexadecimal pair at index, or false when either character is no digit.
bool ReadHex(const CMessageBuffer& frame, LONG index, BYTE& value) {
  const int high = HexValue(frame.PeekByte(index));
  const int low = HexValue(frame.PeekByte(index + 1));
  if (high < 0 || low < 0) return false;
  value = static_cast<BYTE>((high << 4) | low);
  return true;
}

LONG DecodeRtu(const CMessageBuffer& frame, CMessageBuffer& pdu) {
  const DWORD n = frame.Size();
  if (n <= 2) return kFrameTooShort;
  if (n > kMaxRtuFrame) return kFrameTooLong;
  for (DWORD i = 0; i < n - 2; ++i) pdu.WriteByte(frame.PeekByte(static_cast<LONG>(i)));
  return ModbusCrc16(static_cast<WORD>(n), frame.Data()) == 0 ? kFrameGood : kFrameBadCrc;
}

LONG DecodeAscii(const CMessageBuffer& frame, CMessageBuffer& pdu) {
  const DWORD n = frame.Size();
  if (n <= 6) return kFrameTooShort;
  // The length fixes where the LRC and CR LF stand; with an even length one trailing character is ignored.
  const LONG k = static_cast<LONG>((n - 3) / 2 - 1);
  if (static_cast<DWORD>(k) > kMaxModbusBody) return kFrameTooLong;
  if (frame.PeekByte(0) != ':') return kFrameNoColon;
  for (LONG i = 0; i < k; ++i) {
    BYTE value = 0;
    if (!ReadHex(frame, 1 + 2 * i, value)) return kFrameBadHex;
    pdu.WriteByte(value);
  }
  BYTE received = 0;
  if (!ReadHex(frame, 1 + 2 * k, received)) return kFrameBadHex;
  if (received != ModbusLrc(static_cast<WORD>(k), pdu.Data())) return kFrameBadLrc;
  const LONG end = 3 + 2 * k;
  return frame.PeekByte(end) == '\r' && frame.PeekByte(end + 1) == '\n' ? kFrameGood : kFrameNoCrLf;
}

}  // namespace

WORD ModbusCrc16(WORD length, const BYTE* bytes) {
  BYTE hi = 0xFF;
  BYTE lo = 0xFF;
  for (WORD i = 0; i < length; ++i) {
    const BYTE index = hi ^ bytes[i];
    hi = lo ^ kCrcTables.high[index];
    lo = kCrcTables.low[index];
  }
  return static_cast<WORD>((hi << 8) | lo);
}

BYTE ModbusLrc(WORD length, const BYTE* bytes) {
  BYTE sum = 0;
  for (WORD i = 0; i < length; ++i) sum = static_cast<BYTE>(sum + bytes[i]);
  return static_cast<BYTE>(-sum);
}

HRESULT EncodeFrame(CMessageBuffer& pdu, LONG mode, CMessageBuffer& frame, LONG& errorCode) {
  // A body longer than a 16-bit length could not be checksummed; no Modbus body comes near it.
  if ((mode != kTransmissionModeAscii && mode != kTransmissionModeRtu) || pdu.Size() > 0xFFFF) return E_FAIL;
  pdu.Rewind();
  frame.Clear();
  const WORD length = static_cast<WORD>(pdu.Size());
  if (mode == kTransmissionModeRtu) {
    frame.CopyFrom(pdu, static_cast<LONG>(pdu.Size()));
    const WORD crc = ModbusCrc16(length, pdu.Data());
    // Written byte by byte: the line order does not depend on the frame buffer's word order.
    frame.WriteByte(HIBYTE(crc));
    frame.WriteByte(LOBYTE(crc));
  } else {
    frame.WriteByte(':');
    BYTE value = 0;
    while (pdu.ReadByte(value)) WriteHex(frame, value);
    WriteHex(frame, ModbusLrc(length, pdu.Data()));
    frame.WriteByte('\r');
    frame.WriteByte('\n');
  }
  errorCode = kFrameGood;
  return S_OK;
}

HRESULT DecodeFrame(CMessageBuffer& frame, LONG mode, CMessageBuffer& pdu, LONG& errorCode) {
  frame.Rewind();
  pdu.Clear();
  errorCode = kFrameGood;
  if (mode != kTransmissionModeAscii && mode != kTransmissionModeRtu) return E_FAIL;
  errorCode = mode == kTransmissionModeRtu ? DecodeRtu(frame, pdu) : DecodeAscii(frame, pdu);
  return errorCode == kFrameGood ? S_OK : S_FALSE;
}
