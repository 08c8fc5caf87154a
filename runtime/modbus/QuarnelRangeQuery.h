#pragma once
// The request of one range. A read request is complete once prepared; a write request is a template whose
// data area holds filler (0xAA bytes for coils, 0xEFAB words for registers) until the write operation
// places each item's value, and is framed only when it is sent.
//
// The query remembers which places were filled: a place no item filled is never sent to a device (see
// SplitAtUnfilled). Values never go past the range's last address, so a request's length stays the one
// its header announces.

#include <vector>

#include "runtime/modbus/IQuarnelScanner.h"
#include "runtime/modbus/QuarnelRangeData.h"
#include "runtime/modbus/QuarnelRangeResponse.h"

class CQuarnelRangeQuery : public CQuarnelRangeData {
 public:
  CQuarnelRangeQuery(LONG kind, LONG registerType, WORD start, WORD count);
  virtual ~CQuarnelRangeQuery() = default;

  // Read: builds the request and its frame; write: builds the template only. E_INVALIDARG for another kind;
  // otherwise the failure of a step.
  HRESULT Prepare(IQuarnelPort* port, IQuarnelDevice* device);
  // S_OK; E_FAIL for register type 2 or above 4; E_OUTOFMEMORY; the device's failure.
  virtual HRESULT BuildReadRequest(IQuarnelDevice* device, std::unique_ptr<CMessageBuffer>& pdu);
  // S_OK; E_INVALIDARG for register types other than coils and holding registers; E_OUTOFMEMORY; the
  // device's failure.
  virtual HRESULT BuildWriteRequest(IQuarnelDevice* device, std::unique_ptr<CMessageBuffer>& pdu, LONG& dataOffset);
  // Frames the request body for the port's transmission mode into a new frame buffer.
  HRESULT EncodeRequest(IQuarnelPort* port);

  // Place n values from address on. S_OK (also for n = 0); E_FAIL when an address lies outside the range
  // or there is no template.
  HRESULT SetRegisters(WORD address, WORD n, const WORD* values);
  HRESULT SetCoils(WORD address, WORD n, const LONG* values);

  // Whether every place of a write template holds a value.
  bool IsFilled() const;
  // The filled places of a write template as new, prepared queries, one per run of consecutive filled
  // places, with their values. None when nothing was filled.
  HRESULT SplitAtUnfilled(IQuarnelPort* port, IQuarnelDevice* device,
                          std::vector<std::unique_ptr<CQuarnelRangeQuery>>& parts) const;

  // One exchange: under the device's lock (and the port's lock inside it) checks the suspension, runs the
  // transaction and reports its result to the device's state, then decodes and checks the answer. The
  // outcome is the response's state; a failure (no response handed out) only when the exchange could not
  // run: the device's slave address, state or time-outs or the port's mode could not be read, no memory.
  // A response handed in (of an earlier run) is made over for this one, its buffers kept.
  HRESULT Execute(IQuarnelScanner* scanner, IQuarnelPort* port, IQuarnelDevice* device, ISerialIO* io,
                  std::unique_ptr<CQuarnelRangeResponse>& response);

 private:
  // Checks address and n against the range; the offset of the first place.
  bool PlaceInside(WORD address, WORD n, LONG& first) const;
  WORD PlacedRegister(LONG index) const;
  LONG PlacedCoil(LONG index) const;

  LONG m_dataOffset = 0;
  std::vector<bool> m_filled;
};
