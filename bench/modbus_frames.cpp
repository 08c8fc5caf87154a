// Framing and unframing the longest read answer: 125 holding registers.

#include <benchmark/benchmark.h>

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

BENCHMARK_CAPTURE(Encode, Rtu, kTransmissionModeRtu);
BENCHMARK_CAPTURE(Decode, Rtu, kTransmissionModeRtu);
BENCHMARK_CAPTURE(Encode, Ascii, kTransmissionModeAscii);
BENCHMARK_CAPTURE(Decode, Ascii, kTransmissionModeAscii);

}  // namespace
