// RTU and ASCII frames with exact bytes, and the refusal of every kind of bad frame.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/modbus/FrameCodec.h"

namespace {

using Bytes = std::vector<BYTE>;

// Writing moves the position, so the returned buffer stands at its end, not at 0. Tests that hand
// it to the codec therefore also rely on the codec starting from the first byte by itself.
CMessageBuffer Buffer(const Bytes& bytes) {
  CMessageBuffer buffer(static_cast<DWORD>(bytes.size()), TRUE);
  for (BYTE b : bytes) buffer.WriteByte(b);
  return buffer;
}

Bytes Content(const CMessageBuffer& buffer) { return Bytes(buffer.Data(), buffer.Data() + buffer.Size()); }

// Encodes a body that must succeed. The 258 given to the frame is only a starting size: an ASCII
// frame takes two characters for each byte and can grow past it.
Bytes Encode(const Bytes& pdu, LONG mode) {
  CMessageBuffer body = Buffer(pdu);
  CMessageBuffer frame(258, TRUE);
  LONG code = -1;
  EXPECT_EQ(EncodeFrame(body, mode, frame, code), S_OK);
  EXPECT_EQ(code, kFrameGood);
  return Content(frame);
}

// The code of decoding frame, with the body it left.
LONG Decode(const Bytes& frameBytes, LONG mode, Bytes* body = nullptr) {
  CMessageBuffer frame = Buffer(frameBytes);
  CMessageBuffer pdu(258, TRUE);
  pdu.WriteByte(0xEE);  // must be cleared
  LONG code = -1;
  const HRESULT hr = DecodeFrame(frame, mode, pdu, code);
  // A refused frame is no failure of the call: it gives S_FALSE with the reason in code, and S_OK
  // goes only with kFrameGood. Checking it here covers every test that decodes through this
  // helper.
  EXPECT_EQ(hr, code == kFrameGood ? S_OK : S_FALSE);
  if (body != nullptr) *body = Content(pdu);
  return code;
}

Bytes AsciiBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

const Bytes kReadOne = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};

TEST(ModbusChecksums, CrcAndLrcOfTheReferenceRequests) {
  // The CRC comes back with the byte sent first in its high half, so 0x840A is sent as 84 0A, as
  // in the frame below.
  EXPECT_EQ(ModbusCrc16(6, kReadOne.data()), 0x840A);
  const Bytes frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
  EXPECT_EQ(ModbusCrc16(8, frame.data()), 0);
  // The LRC is the two's complement of the byte sum: 01 + 03 + 01 = 05, and 0x100 - 0x05 = 0xFB.
  EXPECT_EQ(ModbusLrc(6, kReadOne.data()), 0xFB);
  // The data pointer of an empty vector may be null, so a length of 0 must return the starting
  // value without reading through it.
  const Bytes empty;
  EXPECT_EQ(ModbusCrc16(0, empty.data()), 0xFFFF);
  EXPECT_EQ(ModbusLrc(0, empty.data()), 0);
}

// The CRC bit by bit, as the standard defines it, against the table-driven one over every length a frame
// can have, so that each place a run of bytes can end (inside four bytes taken at once or after them) is
// covered; and a frame with its CRC appended checks to 0.
TEST(ModbusChecksums, CrcAgreesWithTheBitwiseDefinitionAtEveryLength) {
  // Works on the reflected polynomial 0xA001, low bit first, and swaps the two bytes at the end.
  // For the read request the register ends as 0x0A84 and is returned as 0x840A, the order
  // ModbusCrc16 uses.
  const auto bitwise = [](const Bytes& bytes, std::size_t length) {
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
      crc ^= bytes[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<WORD>(((crc & 0xFF) << 8) | (crc >> 8));  // the byte sent first is the high byte
  };
  // The fixed seed gives the same bytes in every run, so a failing length can be reproduced.
  std::mt19937 random(7);
  Bytes bytes(kMaxRtuFrame + 2);
  for (BYTE& b : bytes) b = static_cast<BYTE>(random());
  for (std::size_t length = 0; length <= kMaxRtuFrame; ++length) {
    SCOPED_TRACE(length);
    const WORD crc = ModbusCrc16(std::span<const BYTE>(bytes.data(), length));
    ASSERT_EQ(crc, bitwise(bytes, length));
    Bytes frame(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    // High byte first, because that half of the result holds the byte sent first. Swapped, the
    // check over the whole frame would not come to 0.
    frame.push_back(HIBYTE(crc));
    frame.push_back(LOBYTE(crc));
    ASSERT_EQ(ModbusCrc16(frame), 0);
  }
}

TEST(ModbusFrames, EncodeWithExactBytes) {
  struct Case {
    const char* name;
    Bytes pdu;
    LONG mode;
    Bytes frame;
  };
  // The ASCII checksums can be followed by hand: 11 + 03 + 6B + 03 = 82 gives 7E, and 01 + 03 + 02
  // + AB + CD = 17E, cut to 7E, gives 82.
  const Case cases[] = {
      {"RTU read request", kReadOne, kTransmissionModeRtu, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
      {"RTU read of 3 from 108 on slave 17", {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, kTransmissionModeRtu,
       {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87}},
      {"RTU exception answer", {0x01, 0x83, 0x02}, kTransmissionModeRtu, {0x01, 0x83, 0x02, 0xC0, 0xF1}},
      {"ASCII read request", kReadOne, kTransmissionModeAscii, AsciiBytes(":010300000001FB\r\n")},
      {"ASCII read of 3 from 108 on slave 17", {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, kTransmissionModeAscii,
       AsciiBytes(":1103006B00037E\r\n")},
      {"ASCII answer of one register", {0x01, 0x03, 0x02, 0xAB, 0xCD}, kTransmissionModeAscii,
       AsciiBytes(":010302ABCD82\r\n")},
  };
  // Decoding starts from the expected bytes, not from what Encode gave, so one error made in both
  // directions cannot hide itself.
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.pdu, c.mode), c.frame) << c.name;
    Bytes body;
    EXPECT_EQ(Decode(c.frame, c.mode, &body), kFrameGood) << c.name;
    EXPECT_EQ(body, c.pdu) << c.name;
  }
}

TEST(ModbusFrames, EncodeRewindsTheBodyAndClearsTheFrame) {
  CMessageBuffer body = Buffer(kReadOne);  // position at the end
  // Twelve old bytes are more than the eight of the new frame, so any that were overwritten but
  // not cleared would show at its end.
  CMessageBuffer frame = Buffer({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  LONG code = -1;
  ASSERT_EQ(EncodeFrame(body, kTransmissionModeRtu, frame, code), S_OK);
  EXPECT_EQ(Content(frame), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
}

TEST(ModbusFrames, UnknownModeFails) {
  CMessageBuffer body = Buffer(kReadOne);
  CMessageBuffer frame(8, TRUE);
  // The starting 42 shows who writes the code: EncodeFrame leaves it alone for an unknown mode,
  // while DecodeFrame has already set it to kFrameGood. A caller must look at the HRESULT before
  // it trusts the code.
  LONG code = 42;
  EXPECT_EQ(EncodeFrame(body, 2, frame, code), E_FAIL);
  EXPECT_EQ(code, 42);
  EXPECT_EQ(DecodeFrame(body, -1, frame, code), E_FAIL);
  EXPECT_EQ(code, kFrameGood);
}

TEST(ModbusFrames, RtuRefusals) {
  const Bytes good = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes changed = good;
    // Flips the lowest bit of one byte at a time, the two CRC bytes included. A CRC finds every
    // single-bit error, so each of the eight frames must be refused.
    changed[i] ^= 0x01;
    EXPECT_EQ(Decode(changed, kTransmissionModeRtu), kFrameBadCrc) << "byte " << i;
  }
  EXPECT_EQ(Decode({}, kTransmissionModeRtu), kFrameTooShort);
  // Two bytes leave no body in front of the CRC. The three bytes of the next case, one of body and
  // two of CRC, are the shortest RTU frame accepted.
  EXPECT_EQ(Decode({0x84, 0x0A}, kTransmissionModeRtu), kFrameTooShort);
  Bytes body;
  EXPECT_EQ(Decode(Encode({0x11}, kTransmissionModeRtu), kTransmissionModeRtu, &body), kFrameGood);
  EXPECT_EQ(body, Bytes{0x11});
}

// The receiver's finding of the CRC stands in for the check, never for the length limits.
TEST(ModbusFrames, RtuDecodeWithTheCrcFoundAlreadyAnswersAsWithout) {
  Bytes garbled = Encode(kReadOne, kTransmissionModeRtu);
  garbled[2] ^= 0x01;
  // One frame for each outcome: good, bad CRC, too short and too long. The last carries a correct
  // CRC, so the finding passed in is true and only the length can refuse it.
  const Bytes frames[] = {Encode(kReadOne, kTransmissionModeRtu), garbled, {0x84, 0x0A},
                          Encode(Bytes(kMaxModbusBody + 1, 0x5A), kTransmissionModeRtu)};
  for (const Bytes& bytes : frames) {
    SCOPED_TRACE(bytes.size());
    Bytes unchecked;
    const LONG code = Decode(bytes, kTransmissionModeRtu, &unchecked);
    CMessageBuffer frame = Buffer(bytes);
    CMessageBuffer pdu(258, TRUE);
    LONG checkedCode = -1;
    // The last argument says whether the CRC was already found right. For the garbled frame it is
    // false, and the code must still be the one an ordinary decode gives.
    DecodeFrame(frame, kTransmissionModeRtu, pdu, checkedCode, ModbusCrc16(bytes) == 0);
    EXPECT_EQ(checkedCode, code);
    EXPECT_EQ(Content(pdu), unchecked);
  }
}

TEST(ModbusFrames, RtuLengthIsBoundedByTheLongestFrame) {
  Bytes longest(kMaxModbusBody, 0x5A);
  longest[0] = 0x01;
  Bytes body;
  EXPECT_EQ(Decode(Encode(longest, kTransmissionModeRtu), kTransmissionModeRtu, &body), kFrameGood);
  EXPECT_EQ(body, longest);
  // EncodeFrame sets no upper limit and reports this frame as good. The limit is kept by
  // DecodeFrame, which leaves the body empty when it refuses the length.
  const Bytes overlong = Encode(Bytes(kMaxModbusBody + 1, 0x5A), kTransmissionModeRtu);
  EXPECT_EQ(Decode(overlong, kTransmissionModeRtu, &body), kFrameTooLong);
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(Decode(Bytes(100000, 0), kTransmissionModeRtu), kFrameTooLong);
}

TEST(ModbusFrames, AsciiRefusals) {
  struct Case {
    const char* frame;
    LONG code;
  };
  // Each frame but the good one is refused with one particular code. In :010300000a01F1 the
  // checksum is right (01 + 03 + 0A + 01 = 0F, giving F1), so only the lower-case digit can be the
  // cause. The shortest frame accepted is :0000 with CR LF, seven characters: one body byte and
  // its LRC.
  const Case cases[] = {
      {":010300000001fb\r\n", kFrameBadHex},   // lower-case LRC
      {":010300000001FC\r\n", kFrameBadLrc},
      {":010300000001FB\n\r", kFrameNoCrLf},
      {":010300000001FB\r\r", kFrameNoCrLf},
      {";010300000001FB\r\n", kFrameNoColon},
      {":0103000G0001FB\r\n", kFrameBadHex},
      {":010300000a01F1\r\n", kFrameBadHex},   // lower-case body digit
      {":01 300000001FB\r\n", kFrameBadHex},
      {":00FF\r\n", kFrameBadLrc},
      {":0000\r\n", kFrameGood},
      {"", kFrameTooShort},
      {":\r\n", kFrameTooShort},
      {":0000\r", kFrameTooShort},
      {"010300000001FB\r\n", kFrameNoColon},
  };
  for (const Case& c : cases) {
    const std::string text = c.frame;
    EXPECT_EQ(Decode(AsciiBytes(text), kTransmissionModeAscii), c.code) << text;
  }
}

TEST(ModbusFrames, AsciiLengthPlacesLrcAndCrLf) {
  Bytes body;
  // An even length leaves one trailing character unread; characters after CR LF are never looked at.
  EXPECT_EQ(Decode(AsciiBytes(":010300000001FB\r\nZ"), kTransmissionModeAscii, &body), kFrameGood);
  EXPECT_EQ(body, kReadOne);
  // The places are counted from the length. 17 or 18 characters give six body bytes, but 19 give
  // seven: FB is then taken as body and CR LF as the LRC digits, which are not hex.
  EXPECT_EQ(Decode(AsciiBytes(":010300000001FB\r\nZZ"), kTransmissionModeAscii), kFrameBadHex);
  // The body decoded before a bad LRC stays in the buffer.
  EXPECT_EQ(Decode(AsciiBytes(":010300000001FC\r\n"), kTransmissionModeAscii, &body), kFrameBadLrc);
  EXPECT_EQ(body, kReadOne);
}

TEST(ModbusFrames, AsciiLengthIsBoundedByTheLongestFrame) {
  const Bytes longest(kMaxModbusBody, 0x3C);
  const Bytes frame = Encode(longest, kTransmissionModeAscii);
  // A colon, two digits for each body byte, two for the LRC, then CR LF: twice the body length
  // plus 5.
  EXPECT_EQ(frame.size(), kMaxAsciiFrame);
  Bytes body;
  EXPECT_EQ(Decode(frame, kTransmissionModeAscii, &body), kFrameGood);
  EXPECT_EQ(body, longest);
  EXPECT_EQ(Decode(Encode(Bytes(kMaxModbusBody + 1, 0x3C), kTransmissionModeAscii), kTransmissionModeAscii),
            kFrameTooLong);
  Bytes noise(100000, 'A');
  // With the colon in place, the refusal can come only from the length and not from a wrong first
  // character.
  noise[0] = ':';
  EXPECT_EQ(Decode(noise, kTransmissionModeAscii), kFrameTooLong);
}

TEST(ModbusFrames, EveryBodyRoundTripsInBothModes) {
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 1 to kMaxModbusBody. An empty body is left out because its frame would be
    // refused as too short.
    Bytes pdu(1 + random() % kMaxModbusBody);
    for (BYTE& b : pdu) b = static_cast<BYTE>(random());
    for (LONG mode : {kTransmissionModeAscii, kTransmissionModeRtu}) {
      Bytes body;
      ASSERT_EQ(Decode(Encode(pdu, mode), mode, &body), kFrameGood);
      ASSERT_EQ(body, pdu);
    }
  }
}

}  // namespace
