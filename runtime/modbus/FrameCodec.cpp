#include "runtime/modbus/FrameCodec.h"

#include <algorithm>
#include <array>

namespace {

// The CRC of the Modbus serial line standard, reflected polynomial 0xA001. Table 0 holds one 16-bit entry
// per byte value (the published pair of byte tables folded into one); table k the register after that
// byte and k zero bytes, so that four bytes cost four independent look-ups. The register's low byte goes
// on the line first.
using CrcTables = std::array<std::array<WORD, 256>, 4>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (unsigned index = 0; index < 256; ++index) {
    unsigned value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? (value >> 1) ^ 0xA001 : value >> 1;
    tables[0][index] = static_cast<WORD>(value);
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (unsigned index = 0; index < 256; ++index) {
      const WORD before = tables[k - 1][index];
      tables[k][index] = static_cast<WORD>((before >> 8) ^ tables[0][before & 0xFF]);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();
static_assert(kCrcTables[0][1] == 0xC0C1, "the published tables' second entries, 0xC1 and 0xC0");

// The two upper-case hexadecimal digits of every byte, and the value of every character (-1: not an
// upper-case hexadecimal digit).
struct HexTables {
  std::array<std::array<BYTE, 2>, 256> digits{};
  std::array<signed char, 256> values{};
};

constexpr HexTables MakeHexTables() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  HexTables tables;
  for (unsigned value = 0; value < 256; ++value) {
    tables.digits[value] = {static_cast<BYTE>(kDigits[value >> 4]), static_cast<BYTE>(kDigits[value & 0x0F])};
    tables.values[value] = -1;
  }
  for (int digit = 0; digit < 16; ++digit) {
    tables.values[static_cast<BYTE>(kDigits[digit])] = static_cast<signed char>(digit);
  }
  return tables;
}

constexpr HexTables kHexTables = MakeHexTables();

BYTE* WriteHex(BYTE* out, BYTE value) {
  out[0] = kHexTables.digits[value][0];
  out[1] = kHexTables.digits[value][1];
  return out + 2;
}

// The byte of the hexadecimal pair at text, or -1 when either character is no digit.
int ReadHex(const BYTE* text) {
  const int high = kHexTables.values[text[0]];
  const int low = kHexTables.values[text[1]];
  return (high | low) < 0 ? -1 : (high << 4) | low;
}

LONG DecodeRtu(std::span<const BYTE> frame, CMessageBuffer& pdu, std::optional<bool> crcHeld) {
  const std::size_t n = frame.size();
  if (n <= 2) return kFrameTooShort;
  if (n > kMaxRtuFrame) return kFrameTooLong;
  pdu.WriteBytes(frame.first(n - 2));
  const bool held = crcHeld ? *crcHeld : ModbusCrc16(frame) == 0;
  return held ? kFrameGood : kFrameBadCrc;
}

LONG DecodeAscii(std::span<const BYTE> frame, CMessageBuffer& pdu) {
  const std::size_t n = frame.size();
  if (n <= 6) return kFrameTooShort;
  // The length fixes where the LRC and CR LF stand; with an even length one trailing character is ignored.
  const std::size_t k = (n - 3) / 2 - 1;
  if (k > kMaxModbusBody) return kFrameTooLong;
  if (frame[0] != ':') return kFrameNoColon;
  std::array<BYTE, kMaxModbusBody> body;
  std::size_t decoded = 0;
  BYTE sum = 0;
  for (; decoded < k; ++decoded) {
    const int value = ReadHex(&frame[1 + 2 * decoded]);
    if (value < 0) break;
    body[decoded] = static_cast<BYTE>(value);
    sum = static_cast<BYTE>(sum + value);
  }
  pdu.WriteBytes(std::span<const BYTE>(body).first(decoded));
  if (decoded < k) return kFrameBadHex;
  const int received = ReadHex(&frame[1 + 2 * k]);
  if (received < 0) return kFrameBadHex;
  if (received != static_cast<BYTE>(-sum)) return kFrameBadLrc;
  const std::size_t end = 3 + 2 * k;
  return frame[end] == '\r' && frame[end + 1] == '\n' ? kFrameGood : kFrameNoCrLf;
}

}  // namespace

WORD ModbusCrc16(std::span<const BYTE> bytes) {
  unsigned crc = 0xFFFF;
  const BYTE* at = bytes.data();
  const BYTE* const end = at + bytes.size();
  for (; end - at >= 4; at += 4) {
    const unsigned low = crc ^ (at[0] | (static_cast<unsigned>(at[1]) << 8));
    crc = kCrcTables[3][low & 0xFF] ^ kCrcTables[2][low >> 8] ^ kCrcTables[1][at[2]] ^ kCrcTables[0][at[3]];
  }
  for (; at != end; ++at) crc = (crc >> 8) ^ kCrcTables[0][(crc ^ *at) & 0xFF];
  // Answered as the published algorithm does: the byte sent first is the high byte.
  return static_cast<WORD>(((crc & 0xFF) << 8) | (crc >> 8));
}

BYTE ModbusLrc(std::span<const BYTE> bytes) {
  BYTE sum = 0;
  for (const BYTE byte : bytes) sum = static_cast<BYTE>(sum + byte);
  return static_cast<BYTE>(-sum);
}

WORD ModbusCrc16(WORD length, const BYTE* bytes) { return ModbusCrc16(std::span<const BYTE>(bytes, length)); }

BYTE ModbusLrc(WORD length, const BYTE* bytes) { return ModbusLrc(std::span<const BYTE>(bytes, length)); }

HRESULT EncodeFrame(CMessageBuffer& pdu, LONG mode, CMessageBuffer& frame, LONG& errorCode) {
  // A body longer than a 16-bit length could not be checksummed; no Modbus body comes near it.
  if ((mode != kTransmissionModeAscii && mode != kTransmissionModeRtu) || pdu.Size() > 0xFFFF) return E_FAIL;
  frame.Clear();
  const std::span<const BYTE> body = pdu.Bytes();
  pdu.SetPosition(static_cast<LONG>(body.size()));  // read to its end
  if (mode == kTransmissionModeRtu) {
    const std::span<BYTE> out = frame.Extend(static_cast<DWORD>(body.size()) + 2);
    std::copy(body.begin(), body.end(), out.begin());
    const WORD crc = ModbusCrc16(body);
    // Written byte by byte: the line order does not depend on the frame buffer's word order.
    out[body.size()] = HIBYTE(crc);
    out[body.size() + 1] = LOBYTE(crc);
  } else {
    const std::span<BYTE> out = frame.Extend(2 * static_cast<DWORD>(body.size()) + 5);
    BYTE* at = out.data();
    *at++ = ':';
    BYTE sum = 0;
    for (const BYTE value : body) {
      at = WriteHex(at, value);
      sum = static_cast<BYTE>(sum + value);
    }
    at = WriteHex(at, static_cast<BYTE>(-sum));
    at[0] = '\r';
    at[1] = '\n';
  }
  errorCode = kFrameGood;
  return S_OK;
}

HRESULT DecodeFrame(CMessageBuffer& frame, LONG mode, CMessageBuffer& pdu, LONG& errorCode,
                    std::optional<bool> crcHeld) {
  frame.Rewind();
  pdu.Clear();
  errorCode = kFrameGood;
  if (mode != kTransmissionModeAscii && mode != kTransmissionModeRtu) return E_FAIL;
  errorCode = mode == kTransmissionModeRtu ? DecodeRtu(frame.Bytes(), pdu, crcHeld) : DecodeAscii(frame.Bytes(), pdu);
  return errorCode == kFrameGood ? S_OK : S_FALSE;
}
