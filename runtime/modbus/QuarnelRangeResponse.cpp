/*
 * Checks a received answer against its request and hands out the registers or bits it carries. An
 * exchange decodes the frame first and validates the result next, each step able to move the state
 * away from Answered. GetRegisters and GetBits then ask GetStatus before touching any data. When
 * the data may not be used they still return S_OK and leave the values unwritten, so a caller must
 * look at the quality as well as the result.
 */
#include "runtime/modbus/QuarnelRangeResponse.h"

#include "opc/opcda.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/modbus/FrameCodec.h"

namespace {

constexpr BYTE kExceptionBit = 0x80;

// The byte count a read answer must carry for count addresses of its function code.
LONG ExpectedByteCount(BYTE function, WORD count) {
  if (function == 1 || function == 2) return (count - 1) / 8 + 1;
  return static_cast<BYTE>(2 * count);
}

}  // namespace

// Each length test comes just before the bytes it protects, so even a one-byte answer is reported
// as coming from the wrong slave when its address differs. Function codes outside the two groups
// below match on slave and function alone.
LONG ValidateResponse(const CMessageBuffer& request, const CMessageBuffer& answer, LONG& code) {
  const LONG length = static_cast<LONG>(answer.Size());
  const auto mismatch = [&code](LONG failed) {
    code = failed;
    return 1L;
  };
  if (length < 1) return mismatch(kAnswerWrongLength);
  if (answer.PeekByte(0) != request.PeekByte(0)) return mismatch(kAnswerWrongSlave);
  if (length < 2) return mismatch(kAnswerWrongLength);
  const BYTE function = answer.PeekByte(1);
  // A device refuses a request by setting the top bit of its function code, so 0x83 still belongs
  // to a request with function 3.
  if ((function & ~kExceptionBit) != request.PeekByte(1)) return mismatch(kAnswerWrongFunction);
  if ((function & kExceptionBit) != 0) {
    if (length != 3) return mismatch(kAnswerWrongLength);
    code = kAnswerMatches;
    return 0;
  }
  if (function >= 1 && function <= 4) {
    // Bytes 4 and 5 of a read request hold the count. Three registers expect a byte count of 6 and
    // an answer of 9 bytes.
    const LONG expected = ExpectedByteCount(function, request.PeekWord(4));
    if (length < 3) return mismatch(kAnswerWrongLength);
    if (answer.PeekByte(2) != expected) return mismatch(kAnswerWrongByteCount);
    if (length != expected + 3) return mismatch(kAnswerWrongLength);
  } else if (function == 5 || function == 6 || function == 15 || function == 16) {
    if (length != 6) return mismatch(kAnswerWrongLength);
    // A write is confirmed by repeating the address and then the value (functions 5 and 6) or the
    // count (15 and 16).
    for (LONG i = 2; i < 6; ++i) {
      if (answer.PeekByte(i) != request.PeekByte(i)) return mismatch(kAnswerWrongEcho);
    }
  }
  code = kAnswerMatches;
  return 0;
}

CQuarnelRangeResponse::CQuarnelRangeResponse(LONG kind, LONG registerType, WORD start, WORD count)
    : CQuarnelRangeData(kind, registerType, start, count) {}

void CQuarnelRangeResponse::Reset(LONG kind, LONG registerType, WORD start, WORD count) {
  Reshape(kind, registerType, start, count);
  m_validationCode = kAnswerMatches;
  m_timeStamp = {0, 0};
  m_state = Answered;
  m_frameErrorCode = 0;
  m_ioErrorCode = 0;
  m_expectedSlave = 0;
  if (CMessageBuffer* frame = GetFrame()) frame->Clear();
  // Replaces the spare only when there is a decoded answer, so a spare survives runs that ended
  // before Decode.
  if (std::unique_ptr<CMessageBuffer> pdu = TakePdu()) m_sparePdu = std::move(pdu);
}

void CQuarnelRangeResponse::SetIoError(DWORD code) {
  m_state = IoError;
  m_ioErrorCode = code;
}

HRESULT CQuarnelRangeResponse::Decode(IQuarnelPort* port, std::optional<bool> crcHeld) {
  LONG mode = 0;
  const HRESULT hr = port->GetTransmissionMode(&mode);
  if (FAILED(hr)) return hr;
  CMessageBuffer* frame = GetFrame();
  if (frame == nullptr || frame->Size() == 0) {
    m_state = FrameError;
    m_frameErrorCode = kFrameTooShort;
    return S_FALSE;
  }
  std::unique_ptr<CMessageBuffer> pdu = m_sparePdu ? std::move(m_sparePdu) : NewMessageBuffer(frame->Size());
  if (!pdu) return E_OUTOFMEMORY;
  LONG code = kFrameGood;
  if (FAILED(DecodeFrame(*frame, mode, *pdu, code, crcHeld))) return E_FAIL;
  if (code != kFrameGood) {
    m_state = FrameError;
    m_frameErrorCode = code;
  }
  // The buffer is kept for a bad frame as well; only the state bars its use.
  SetPdu(std::move(pdu));
  return S_OK;
}

HRESULT CQuarnelRangeResponse::Validate(const CMessageBuffer& request) {
  const CMessageBuffer* answer = GetPdu();
  LONG code = kAnswerMatches;
  if (answer == nullptr) {
    m_state = Mismatch;
    m_validationCode = kAnswerWrongLength;
  } else if (ValidateResponse(request, *answer, code) != 0) {
    m_state = Mismatch;
    m_validationCode = code;
  }
  return S_OK;
}

WORD CQuarnelRangeResponse::GetQuality() const {
  switch (m_state) {
    case Answered:
      return OPC_QUALITY_GOOD;
    case NotPolled:
    case IoError:
      return OPC_QUALITY_COMM_FAILURE;
    default:
      return OPC_QUALITY_BAD;
  }
}

LONG CQuarnelRangeResponse::GetStatus(FILETIME* timeStamp, WORD* quality) const {
  *timeStamp = m_timeStamp;
  *quality = GetQuality();
  if (m_state != Answered) return 1;
  const CMessageBuffer* answer = GetPdu();
  // An exception answer passes Validate and leaves the state at Answered, so this test is what
  // keeps its data from being used and makes the quality bad.
  if (answer == nullptr || answer->Size() < 2 || answer->PeekByte(0) != m_expectedSlave ||
      (answer->PeekByte(1) & kExceptionBit) != 0) {
    *quality = OPC_QUALITY_BAD;
    return 1;
  }
  return 0;
}

const CMessageBuffer* CQuarnelRangeResponse::UsableAnswer(FILETIME* timeStamp, WORD* quality) const {
  return GetStatus(timeStamp, quality) == 0 ? GetPdu() : nullptr;
}

HRESULT CQuarnelRangeResponse::GetRegisters(WORD address, WORD n, BOOL reverseBits, FILETIME* timeStamp, WORD* quality,
                                            WORD* values) const {
  if (n == 0) return S_OK;
  const CMessageBuffer* answer = UsableAnswer(timeStamp, quality);
  if (answer == nullptr) return S_OK;
  const LONG byteCount = answer->PeekByte(2);
  const LONG d = static_cast<LONG>(address) - GetStart();
  // With start 100, address 104 is place 4; reading 3 registers needs 3 + 8 + 6 = 17 bytes of
  // answer.
  if (byteCount < 2 * GetCount() || d < 0 || d >= GetCount() || 2 * d >= byteCount ||
      3 + 2 * d + 2 * n > static_cast<LONG>(answer->Size())) {
    return E_FAIL;
  }
  for (WORD j = 0; j < n; ++j) {
    // The data begins at byte 3, after the slave, the function and the byte count.
    const WORD value = answer->PeekWord(3 + 2 * (d + j));
    values[j] = reverseBits ? ReverseBits16(value) : value;
  }
  return S_OK;
}

HRESULT CQuarnelRangeResponse::GetBits(WORD address, WORD n, FILETIME* timeStamp, WORD* quality, LONG* values) const {
  if (n == 0) return S_OK;
  const CMessageBuffer* answer = UsableAnswer(timeStamp, quality);
  if (answer == nullptr) return S_OK;
  const LONG byteCount = answer->PeekByte(2);
  const LONG d = static_cast<LONG>(address) - GetStart();
  // Tests the byte of the last bit wanted: place 6 with 4 bits ends at bit 9, which is in byte 4
  // of the answer.
  if (byteCount < (GetCount() - 1) / 8 + 1 || d < 0 || d >= GetCount() || d / 8 >= byteCount ||
      3 + (d + n - 1) / 8 >= static_cast<LONG>(answer->Size())) {
    return E_FAIL;
  }
  for (WORD j = 0; j < n; ++j) {
    const LONG bit = d + j;
    values[j] = (answer->PeekByte(3 + bit / 8) >> (bit % 8)) & 1;
  }
  return S_OK;
}
