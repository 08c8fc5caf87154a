// Framing and unframing the longest read answer (125 holding registers: a 253-byte body, a 255-byte RTU
// frame) beside a baseline of the classic two-table CRC, written here, over the same bytes.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "runtime/modbus/FrameCodec.h"

namespace {

CMessageBuffer AnswerOf125Registers() {
  CMessageBuffer pdu(253, TRUE);
  pdu.WriteByte(0x11);
  pdu.WriteByte(0x03);
  pdu.WriteByte(250);
  for (WORD i = 0; i < 125; ++i) pdu.WriteWord(static_cast<WORD>(0x1000 + i));
  return pdu;
}

void Encode(benchmark::State& state, LONG mode) {
  CMessageBuffer pdu = AnswerOf125Registers();
  CMessageBuffer frame(kMaxAsciiFrame, TRUE);
  LONG code = 0;
  for (auto _ : state) {
    EncodeFrame(pdu, mode, frame, code);
    benchmark::DoNotOptimize(frame.Data());
  }
}

void Decode(benchmark::State& state, LONG mode) {
  CMessageBuffer pdu = AnswerOf125Registers();
  CMessageBuffer frame(kMaxAsciiFrame, TRUE);
  LONG code = 0;
  EncodeFrame(pdu, mode, frame, code);
  CMessageBuffer body(kMaxModbusBody, TRUE);
  for (auto _ : state) {
    DecodeFrame(frame, mode, body, code);
    benchmark::DoNotOptimize(body.Data());
  }
}

// A request's answer as the port sees it: encoded by the slave, decoded here; with the registers read
// out when readRegisters is set.
void EncodeDecode(benchmark::State& state, LONG mode, bool readRegisters) {
  CMessageBuffer pdu = AnswerOf125Registers();
  CMessageBuffer frame(kMaxAsciiFrame, TRUE);
  CMessageBuffer body(kMaxModbusBody, TRUE);
  LONG code = 0;
  for (auto _ : state) {
    EncodeFrame(pdu, mode, frame, code);
    DecodeFrame(frame, mode, body, code);
    if (readRegisters) {
      body.SetPosition(3);
      WORD value = 0;
      unsigned sum = 0;
      while (body.ReadWord(value)) sum += value;
      benchmark::DoNotOptimize(sum);
    }
    benchmark::DoNotOptimize(body.Data());
  }
}

BENCHMARK_CAPTURE(Encode, Rtu, kTransmissionModeRtu);
BENCHMARK_CAPTURE(Decode, Rtu, kTransmissionModeRtu);
BENCHMARK_CAPTURE(Encode, Ascii, kTransmissionModeAscii);
BENCHMARK_CAPTURE(Decode, Ascii, kTransmissionModeAscii);
BENCHMARK_CAPTURE(EncodeDecode, Rtu, kTransmissionModeRtu, false);
BENCHMARK_CAPTURE(EncodeDecode, Ascii, kTransmissionModeAscii, false);
BENCHMARK_CAPTURE(EncodeDecode, RtuReadingRegisters, kTransmissionModeRtu, true);

// The baseline: the widespread two-table CRC as open serial-line libraries write it (high byte table,
// low byte table, one lookup of each per byte).
constexpr std::array<std::uint8_t, 256> MakeTable(bool high) {
  std::array<std::uint8_t, 256> table{};
  for (unsigned index = 0; index < 256; ++index) {
    unsigned value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? (value >> 1) ^ 0xA001 : value >> 1;
    table[index] = static_cast<std::uint8_t>(high ? value & 0xFF : value >> 8);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kTableHi = MakeTable(true);
constexpr std::array<std::uint8_t, 256> kTableLo = MakeTable(false);

std::uint16_t TwoTableCrc(const std::uint8_t* buffer, std::uint16_t length) {
  std::uint8_t crcHi = 0xFF;
  std::uint8_t crcLo = 0xFF;
  while (length-- != 0) {
    const unsigned i = crcHi ^ *buffer++;
    crcHi = static_cast<std::uint8_t>(crcLo ^ kTableHi[i]);
    crcLo = kTableLo[i];
  }
  return static_cast<std::uint16_t>(crcHi << 8 | crcLo);
}

// What encoding and decoding must at least do: the CRC of the body (sent) and of the whole frame (checked).
void BaselineTwoTableCrc(benchmark::State& state, bool readRegisters) {
  CMessageBuffer pdu = AnswerOf125Registers();
  CMessageBuffer frame(kMaxRtuFrame, TRUE);
  LONG code = 0;
  EncodeFrame(pdu, kTransmissionModeRtu, frame, code);
  std::array<std::uint8_t, kMaxRtuFrame> bytes{};
  const auto length = static_cast<std::uint16_t>(frame.Size());
  std::copy(frame.Data(), frame.Data() + length, bytes.begin());
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes.data());
    benchmark::DoNotOptimize(TwoTableCrc(bytes.data(), static_cast<std::uint16_t>(length - 2)));
    benchmark::DoNotOptimize(TwoTableCrc(bytes.data(), length));
    if (readRegisters) {
      unsigned sum = 0;
      for (int i = 3; i + 1 < length - 2; i += 2) sum += static_cast<unsigned>(bytes[i] << 8 | bytes[i + 1]);
      benchmark::DoNotOptimize(sum);
    }
  }
}
BENCHMARK_CAPTURE(BaselineTwoTableCrc, Crc, false);
BENCHMARK_CAPTURE(BaselineTwoTableCrc, CrcReadingRegisters, true);

}  // namespace
