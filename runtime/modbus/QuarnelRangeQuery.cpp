/*
 * Builds the Modbus request for one range, takes in the values to write and exchanges the request
 * for an answer. Prepare lays down the request body; a read is framed at once, a write only in
 * Execute, after SetRegisters or SetCoils have replaced the filler. Two members link these steps:
 * m_dataOffset says where the values start in the body, m_filled which places received one.
 * Execute takes the locks, runs the transaction and has the response decode the answer and check
 * it against the request body.
 */
#include "runtime/modbus/QuarnelRangeQuery.h"

#include <new>

#include "platform/com/ComPtr.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/QuarnelScanner.h"
#include "runtime/modbus/Transaction.h"

namespace {

constexpr BYTE kCoilFiller = 0xAA;
constexpr WORD kRegisterFiller = 0xEFAB;
constexpr WORD kCoilOn = 0xFF00;

// Holds a lock taken through Lock for the life of a block.
template <class Lockable>
class CHeldLock {
 public:
  explicit CHeldLock(Lockable* lockable) : m_lockable(lockable) { m_lockable->Lock(); }
  ~CHeldLock() { m_lockable->Unlock(); }
  CHeldLock(const CHeldLock&) = delete;
  CHeldLock& operator=(const CHeldLock&) = delete;

 private:
  Lockable* m_lockable;
};

// The last two types cross over: type 3 is read with function 4, type 4 with function 3. Zero
// marks a type without a read function, which BuildReadRequest turns into E_FAIL.
BYTE ReadFunction(LONG registerType) {
  switch (registerType) {
    case kRegisterCoils:
      return 1;
    case kRegisterDiscreteInputs:
      return 2;
    case kRegisterInputRegisters:
      return 4;
    case kRegisterHoldingRegisters:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

CQuarnelRangeQuery::CQuarnelRangeQuery(LONG kind, LONG registerType, WORD start, WORD count)
    : CQuarnelRangeData(kind, registerType, start, count) {}

HRESULT CQuarnelRangeQuery::Prepare(IQuarnelPort* port, IQuarnelDevice* device) {
  std::unique_ptr<CMessageBuffer> pdu;
  if (GetKind() == kRangeRead) {
    HRESULT hr = BuildReadRequest(device, pdu);
    if (FAILED(hr)) return hr;
    SetPdu(std::move(pdu));
    return EncodeRequest(port);
  }
  if (GetKind() != kRangeWrite) return E_INVALIDARG;
  LONG dataOffset = 0;
  const HRESULT hr = BuildWriteRequest(device, pdu, dataOffset);
  if (FAILED(hr)) return hr;
  SetPdu(std::move(pdu));
  m_dataOffset = dataOffset;
  // Starts with every place unfilled, so preparing again also forgets the values placed before.
  m_filled.assign(GetCount(), false);
  return S_OK;
}

HRESULT CQuarnelRangeQuery::BuildReadRequest(IQuarnelDevice* device, std::unique_ptr<CMessageBuffer>& pdu) {
  pdu.reset();
  const BYTE function = ReadFunction(GetRegisterType());
  if (function == 0) return E_FAIL;
  std::unique_ptr<CMessageBuffer> body = NewMessageBuffer(6);
  if (!body) return E_OUTOFMEMORY;
  BYTE slave = 0;
  const HRESULT hr = device->GetSlaveAddress(&slave);
  if (FAILED(hr)) return hr;
  body->WriteByte(slave);
  body->WriteByte(function);
  // The wire address counts from 0 while the range counts from 1, so reference 1 goes out as 0.
  body->WriteWord(static_cast<WORD>(GetStart() - 1));
  body->WriteWord(GetCount());
  pdu = std::move(body);
  return S_OK;
}

HRESULT CQuarnelRangeQuery::BuildWriteRequest(IQuarnelDevice* device, std::unique_ptr<CMessageBuffer>& pdu,
                                              LONG& dataOffset) {
  pdu.reset();
  dataOffset = 0;
  const bool coils = GetRegisterType() == kRegisterCoils;
  if (!coils && GetRegisterType() != kRegisterHoldingRegisters) return E_INVALIDARG;
  const WORD count = GetCount();
  // Ten coils need (10 - 1) / 8 + 1 = 2 bytes, ten registers 20. The result has to fit the single
  // byte the request header has for it.
  const BYTE byteCount = coils ? static_cast<BYTE>((count - 1) / 8 + 1) : static_cast<BYTE>(2 * count);
  std::unique_ptr<CMessageBuffer> body = NewMessageBuffer(count == 1 ? 6 : byteCount + 7u);
  if (!body) return E_OUTOFMEMORY;
  BYTE slave = 0;
  const HRESULT hr = device->GetSlaveAddress(&slave);
  if (FAILED(hr)) return hr;
  body->WriteByte(slave);
  // A single place is written with function 5 or 6, whose body carries the address and the value
  // word but neither a count nor a byte count.
  if (count == 1) {
    body->WriteByte(coils ? 5 : 6);
    body->WriteWord(static_cast<WORD>(GetStart() - 1));
  } else {
    body->WriteByte(coils ? 15 : 16);
    body->WriteWord(static_cast<WORD>(GetStart() - 1));
    body->WriteWord(count);
    body->WriteByte(byteCount);
  }
  // The values start at byte 4 in the single form and at byte 7 in the multiple form, so the
  // setters must use this offset and not a fixed one.
  dataOffset = body->GetPosition();
  if (coils) {
    for (BYTE i = 0; i < byteCount; ++i) body->WriteByte(kCoilFiller);
  } else {
    for (WORD i = 0; i < count; ++i) body->WriteWord(kRegisterFiller);
  }
  pdu = std::move(body);
  return S_OK;
}

HRESULT CQuarnelRangeQuery::EncodeRequest(IQuarnelPort* port) {
  CMessageBuffer* pdu = GetPdu();
  if (pdu == nullptr) return E_FAIL;
  LONG mode = 0;
  HRESULT hr = port->GetTransmissionMode(&mode);
  if (FAILED(hr)) return hr;
  // Large enough for Modbus ASCII, where each body byte becomes two characters and the colon, the
  // two checksum characters, CR and LF add five: a 6-byte body needs 17.
  std::unique_ptr<CMessageBuffer> frame = NewMessageBuffer(2 * pdu->Size() + 5);
  if (!frame) return E_OUTOFMEMORY;
  LONG code = 0;
  hr = EncodeFrame(*pdu, mode, *frame, code);
  if (FAILED(hr)) return hr;
  SetFrame(std::move(frame));
  return S_OK;
}

// The subtraction is done in LONG so that an address before the start comes out negative instead
// of wrapping. With start 100 and count 10, address 108 gives place 8: two values fit, a third is
// refused.
bool CQuarnelRangeQuery::PlaceInside(WORD address, WORD n, LONG& first) const {
  const LONG d = static_cast<LONG>(address) - GetStart();
  if (GetKind() != kRangeWrite || GetPdu() == nullptr || d < 0 || d + n > GetCount()) return false;
  first = d;
  return true;
}

HRESULT CQuarnelRangeQuery::SetRegisters(WORD address, WORD n, const WORD* values) {
  if (n == 0) return S_OK;
  LONG d = 0;
  if (GetRegisterType() != kRegisterHoldingRegisters || !PlaceInside(address, n, d)) return E_FAIL;
  CMessageBuffer& pdu = *GetPdu();
  // With the data at byte 7, place 3 is written at bytes 13 and 14.
  pdu.SetPosition(m_dataOffset + 2 * d);
  for (WORD j = 0; j < n; ++j) {
    pdu.WriteWord(values[j]);
    m_filled[d + j] = true;
  }
  return S_OK;
}

HRESULT CQuarnelRangeQuery::SetCoils(WORD address, WORD n, const LONG* values) {
  if (n == 0) return S_OK;
  LONG d = 0;
  if (GetRegisterType() != kRegisterCoils || !PlaceInside(address, n, d)) return E_FAIL;
  CMessageBuffer& pdu = *GetPdu();
  if (GetCount() == 1) {
    // The one filler byte of a single-coil template becomes the two-byte value word.
    pdu.SetPosition(m_dataOffset);
    pdu.WriteWord(values[0] != 0 ? kCoilOn : 0x0000);
    m_filled[0] = true;
    return S_OK;
  }
  // Eight coils share a byte, so each one is changed by reading the byte and writing it back. Bit
  // 10 is mask 0x04 in the second data byte. An off coil must be cleared explicitly, as the filler
  // already has every other bit set.
  for (WORD j = 0; j < n; ++j) {
    const LONG bit = d + j;
    const LONG index = m_dataOffset + bit / 8;
    const BYTE mask = static_cast<BYTE>(1u << (bit % 8));
    const BYTE old = pdu.PeekByte(index);
    pdu.SetPosition(index);
    pdu.WriteByte(values[j] != 0 ? static_cast<BYTE>(old | mask) : static_cast<BYTE>(old & ~mask));
    m_filled[bit] = true;
  }
  return S_OK;
}

// Also true when there are no places to fill, as in a read query, where m_filled stays empty.
bool CQuarnelRangeQuery::IsFilled() const {
  for (bool filled : m_filled) {
    if (!filled) return false;
  }
  return true;
}

// Neither this nor PlacedCoil checks the index or the template; the caller passes only places
// marked as filled.
WORD CQuarnelRangeQuery::PlacedRegister(LONG index) const { return GetPdu()->PeekWord(m_dataOffset + 2 * index); }

LONG CQuarnelRangeQuery::PlacedCoil(LONG index) const {
  // Mirrors SetCoils: a single coil is held as a whole value word, not as a bit.
  if (GetCount() == 1) return GetPdu()->PeekWord(m_dataOffset) == kCoilOn ? 1 : 0;
  return (GetPdu()->PeekByte(m_dataOffset + index / 8) >> (index % 8)) & 1;
}

// Skips unfilled places and turns each run between them into a write of its own. With start 20 and
// places filled, filled, empty, filled, the parts are 20 to 21 and 23. After a failure parts may
// still hold the runs completed before it.
HRESULT CQuarnelRangeQuery::SplitAtUnfilled(IQuarnelPort* port, IQuarnelDevice* device,
                                            std::vector<std::unique_ptr<CQuarnelRangeQuery>>& parts) const {
  parts.clear();
  const LONG count = static_cast<LONG>(m_filled.size());
  for (LONG begin = 0; begin < count;) {
    if (!m_filled[begin]) {
      ++begin;
      continue;
    }
    LONG end = begin;
    while (end < count && m_filled[end]) ++end;
    const WORD n = static_cast<WORD>(end - begin);
    const WORD address = static_cast<WORD>(GetStart() + begin);
    std::unique_ptr<CQuarnelRangeQuery> part(new (std::nothrow)
                                                 CQuarnelRangeQuery(kRangeWrite, GetRegisterType(), address, n));
    if (!part) return TrackOutOfMemory(E_OUTOFMEMORY);
    HRESULT hr = part->Prepare(port, device);
    if (FAILED(hr)) return hr;
    // Values are placed again one at a time instead of copying bytes, because the layout can
    // differ: a run of one uses the single form, and a coil at bit 9 here may become bit 0 of the
    // part.
    for (LONG i = begin; i < end; ++i) {
      const WORD at = static_cast<WORD>(GetStart() + i);
      if (GetRegisterType() == kRegisterCoils) {
        const LONG value = PlacedCoil(i);
        hr = part->SetCoils(at, 1, &value);
      } else {
        const WORD value = PlacedRegister(i);
        hr = part->SetRegisters(at, 1, &value);
      }
      if (FAILED(hr)) return hr;
    }
    parts.push_back(std::move(part));
    begin = end;
  }
  return S_OK;
}

HRESULT CQuarnelRangeQuery::Execute(IQuarnelScanner* scanner, IQuarnelPort* port, IQuarnelDevice* device, ISerialIO* io,
                                    std::unique_ptr<CQuarnelRangeResponse>& response) {
  // The caller's response is taken away first, so every failure return leaves it null and an
  // earlier run's answer can't pass for the new one.
  std::unique_ptr<CQuarnelRangeResponse> made = std::move(response);
  HRESULT hr = S_OK;
  // A write is framed on each run, so the frame carries the values placed since Prepare.
  if (GetKind() == kRangeWrite) {
    hr = EncodeRequest(port);
    if (FAILED(hr)) return hr;
  }
  if (GetFrame() == nullptr || GetPdu() == nullptr) return E_FAIL;
  BYTE slave = 0;
  hr = device->GetSlaveAddress(&slave);
  if (FAILED(hr)) return hr;
  if (made) {
    made->Reset(GetKind(), GetRegisterType(), GetStart(), GetCount());
  } else {
    made.reset(new (std::nothrow) CQuarnelRangeResponse(GetKind(), GetRegisterType(), GetStart(), GetCount()));
  }
  if (made && made->GetFrame() == nullptr) made->SetFrame(NewMessageBuffer(kAnswerCapacity));
  if (!made || made->GetFrame() == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  made->SetExpectedSlave(slave);
  FILETIME now = {0, 0};
  // Stamped before the exchange, so a response that was never polled has a time too.
  GetCurrentFileTime(&now);
  made->SetTimeStamp(now);

  CComPtr<IQuarnelDeviceState> state;
  hr = scanner->GetDeviceState(device, &state);
  if (FAILED(hr)) return hr;
  DWORD ioError = 0;
  bool wholeFrame = false;
  std::optional<bool> crcHeld;
  HRESULT transacted = S_OK;
  {
    // Lock order: the device before the port, on every thread.
    CHeldLock<IQuarnelDeviceState> deviceLock(state);
    // Asked only once the device lock is held, since another thread may have reported a result
    // while this one waited.
    if (state->MayPoll() == 0) {
      made->SetNotPolled();
      response = std::move(made);
      return S_OK;
    }
    LONG mode = 0;
    hr = port->GetTransmissionMode(&mode);
    if (FAILED(hr)) return hr;
    {
      CHeldLock<ISerialIO> portLock(io);
      transacted = Transact(io, mode, device, *GetFrame(), *made->GetFrame(), &ioError, &wholeFrame);
    }
    // The transaction checked the RTU frame's CRC already.
    if (mode == kTransmissionModeRtu) crcHeld = wholeFrame;
    // A failed transaction returns before ReportResult, so it changes nothing in the device's
    // state and hands out no response.
    if (FAILED(transacted)) return transacted;
    state->ReportResult(transacted == S_FALSE ? 1 : 0);
  }
  if (ioError != 0) {
    made->SetIoError(ioError);
    // A dead handle (its adapter unplugged) never recovers: the next poll opens the port again.
    if (IsDeadPortError(ioError)) scanner->ClosePort(port);
  }
  hr = transacted;
  // The state decides how far the answer goes: an I/O error skips both steps, and a bad frame
  // found by Decode skips Validate, which is why the state is tested again below.
  if (made->GetState() == Answered) {
    hr = made->Decode(port, crcHeld);
    if (FAILED(hr)) return hr;
  }
  if (made->GetState() == Answered) hr = made->Validate(*GetPdu());
  response = std::move(made);
  return hr;
}
