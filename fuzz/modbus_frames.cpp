// Fuzzes the Modbus frame decoders with bytes as a device could send them. The first input byte picks the
// transmission mode. A good frame must hold a body within the Modbus limit and encode back to itself.

#include <cstddef>
#include <cstdint>

#include "runtime/modbus/FrameCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LONG mode = (data[0] & 1) != 0 ? kTransmissionModeRtu : kTransmissionModeAscii;
  CMessageBuffer frame(static_cast<DWORD>(size - 1), TRUE);
  for (std::size_t i = 1; i < size; ++i) frame.WriteByte(data[i]);
  CMessageBuffer pdu(kMaxModbusBody, TRUE);
  LONG code = -1;
  const HRESULT hr = DecodeFrame(frame, mode, pdu, code);
  if ((hr == S_OK) != (code == kFrameGood) || (hr != S_OK && hr != S_FALSE)) __builtin_trap();
  if (pdu.Size() > kMaxModbusBody) __builtin_trap();
  pdu.HexDump();
  if (hr != S_OK) return 0;

  CMessageBuffer again(frame.Size(), TRUE);
  LONG encodeCode = -1;
  if (EncodeFrame(pdu, mode, again, encodeCode) != S_OK || again.Size() > frame.Size()) __builtin_trap();
  for (DWORD i = 0; i < again.Size(); ++i) {
    if (again.PeekByte(static_cast<LONG>(i)) != frame.PeekByte(static_cast<LONG>(i))) __builtin_trap();
  }
  return 0;
}
