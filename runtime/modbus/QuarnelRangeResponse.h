#pragma once
// The answer of one range: the received frame, the decoded answer and the state that says whether the
// answer may be used. The state turns into the OPC quality of every item of the range.
//
// The state changes at most once, from Answered to one of the others; a later step of the exchange runs
// only while it is still Answered. Every read of the answer is checked against its length: its bytes come
// from a device.

#include <optional>

#include "platform/automation/types.h"
#include "runtime/modbus/IQuarnelPort.h"
#include "runtime/modbus/QuarnelRangeData.h"

enum RangeResponseState : LONG {
  Answered = 0,    // good so far: quality 0xC0
  NotPolled = 1,   // the device is suspended, nothing was sent: 0x18
  IoError = 2,     // the port reported an error: 0x18
  FrameError = 3,  // the frame was empty or bad: 0x00
  Mismatch = 4,    // the answer did not match the request: 0x00
};

// Codes of ValidateResponse.
inline constexpr LONG kAnswerMatches = 0;
inline constexpr LONG kAnswerWrongSlave = 1;
inline constexpr LONG kAnswerWrongFunction = 2;
inline constexpr LONG kAnswerWrongEcho = 3;       // function codes 5, 6, 15, 16: bytes 2 to 5
inline constexpr LONG kAnswerWrongByteCount = 4;  // function codes 1 to 4
inline constexpr LONG kAnswerWrongLength = 5;

// Compares a decoded answer with its request body: 0 when it matches (code 0), 1 with the code when not.
// An exception answer of exactly 3 bytes matches (its data is never used).
LONG ValidateResponse(const CMessageBuffer& request, const CMessageBuffer& answer, LONG& code);

class CQuarnelRangeResponse : public CQuarnelRangeData {
 public:
  CQuarnelRangeResponse(LONG kind, LONG registerType, WORD start, WORD count);
  virtual ~CQuarnelRangeResponse() = default;

  // Makes the response over as a new one of the range, keeping its buffers for the next exchange: the
  // frame emptied, the decoded answer put aside until Decode (the response then holds none, as a new one).
  void Reset(LONG kind, LONG registerType, WORD start, WORD count);

  // Decodes the received frame. S_FALSE (FrameError, code 1) for an empty frame; S_OK otherwise, with
  // FrameError and DecodeFrame's code for a bad frame; the port's failure. crcHeld: as DecodeFrame takes it.
  HRESULT Decode(IQuarnelPort* port, std::optional<bool> crcHeld = std::nullopt);
  // Sets Mismatch with the code when the answer does not match request; S_OK.
  HRESULT Validate(const CMessageBuffer& request);
  virtual WORD GetQuality() const;
  // The time stamp and quality; 0 when the answer's data may be used, 1 when not (quality 0x00 for an
  // answer from another slave or an exception answer).
  LONG GetStatus(FILETIME* timeStamp, WORD* quality) const;
  // n registers (bits) from address on. S_OK with only time stamp and quality when the data may not be used;
  // E_FAIL when the addresses lie outside the range or the answer.
  HRESULT GetRegisters(WORD address, WORD n, BOOL reverseBits, FILETIME* timeStamp, WORD* quality, WORD* values) const;
  HRESULT GetBits(WORD address, WORD n, FILETIME* timeStamp, WORD* quality, LONG* values) const;

  RangeResponseState GetState() const { return m_state; }
  LONG GetValidationCode() const { return m_validationCode; }
  LONG GetFrameErrorCode() const { return m_frameErrorCode; }
  DWORD GetIoErrorCode() const { return m_ioErrorCode; }
  void SetTimeStamp(const FILETIME& timeStamp) { m_timeStamp = timeStamp; }
  void SetExpectedSlave(BYTE slave) { m_expectedSlave = slave; }
  void SetNotPolled() { m_state = NotPolled; }
  void SetIoError(DWORD code);

 private:
  // The answer's data area after GetStatus allowed it, or null.
  const CMessageBuffer* UsableAnswer(FILETIME* timeStamp, WORD* quality) const;

  LONG m_validationCode = kAnswerMatches;
  FILETIME m_timeStamp = {0, 0};
  RangeResponseState m_state = Answered;
  LONG m_frameErrorCode = 0;
  DWORD m_ioErrorCode = 0;
  BYTE m_expectedSlave = 0;
  std::unique_ptr<CMessageBuffer> m_sparePdu;
};
