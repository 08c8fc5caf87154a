#pragma once
// RTU and ASCII framing of Modbus request and answer bodies (slave address, function code and data),
// with the CRC-16 of RTU and the LRC of ASCII.
//
// RTU frame: the body, then its CRC-16, the register's low byte first. ASCII frame: ":", each body byte
// as two upper-case hexadecimal digits, the LRC as two digits, CR LF.

#include <optional>
#include <span>

#include "platform/kernel/winerror.h"
#include "runtime/modbus/MessageBuffer.h"

// Transmission modes of a port.
inline constexpr LONG kTransmissionModeAscii = 0;
inline constexpr LONG kTransmissionModeRtu = 1;

// Codes of DecodeFrame.
inline constexpr LONG kFrameGood = 0;
inline constexpr LONG kFrameTooShort = 1;  // RTU 2 bytes or fewer, ASCII 6 characters or fewer
inline constexpr LONG kFrameNoColon = 2;
inline constexpr LONG kFrameBadHex = 3;    // a character that is not an upper-case hexadecimal digit
inline constexpr LONG kFrameNoCrLf = 4;
inline constexpr LONG kFrameBadLrc = 5;
inline constexpr LONG kFrameBadCrc = 6;
inline constexpr LONG kFrameTooLong = 7;   // longer than a body of kMaxModbusBody bytes allows

// The longest body of a serial line frame: slave address and a PDU of 253 bytes.
inline constexpr DWORD kMaxModbusBody = 254;
inline constexpr DWORD kMaxRtuFrame = kMaxModbusBody + 2;
inline constexpr DWORD kMaxAsciiFrame = 2 * kMaxModbusBody + 5;

// The CRC-16 of the Modbus serial line; its high byte is the one sent first. Over a whole intact RTU frame
// (CRC included) it is 0.
WORD ModbusCrc16(std::span<const BYTE> bytes);
WORD ModbusCrc16(WORD length, const BYTE* bytes);
// The LRC: the two's complement of the 8-bit sum of the bytes.
BYTE ModbusLrc(std::span<const BYTE> bytes);
BYTE ModbusLrc(WORD length, const BYTE* bytes);

// Both work over the buffers' contiguous content in place: the body is copied once, not byte by byte.
// Frames the body in pdu (rewound first, read to its end) into frame (cleared first). S_OK with code 0;
// E_FAIL for a mode other than ASCII or RTU or a body of more than 65535 bytes, code untouched.
HRESULT EncodeFrame(CMessageBuffer& pdu, LONG mode, CMessageBuffer& frame, LONG& errorCode);

// Unwraps frame into pdu (cleared first). S_OK for a good frame (code 0); S_FALSE for a bad one, with its
// code and whatever was decoded before the fault in pdu; E_FAIL for an unknown mode (code 0). crcHeld, when
// given for an RTU frame, is whether ModbusCrc16 over the whole frame gave 0, as the receiver found it:
// the check is then not computed a second time.
HRESULT DecodeFrame(CMessageBuffer& frame, LONG mode, CMessageBuffer& pdu, LONG& errorCode,
                    std::optional<bool> crcHeld = std::nullopt);
