#pragma once
// What a range query (the request) and its range response (the answer) share: one Modbus request over
// consecutive addresses of one register type on one device, and the two buffers of the range.

#include <memory>

#include "runtime/modbus/MessageBuffer.h"

// Register types (the shared enumeration; 2 is unused).
inline constexpr LONG kRegisterCoils = 0;
inline constexpr LONG kRegisterDiscreteInputs = 1;
inline constexpr LONG kRegisterInputRegisters = 3;
inline constexpr LONG kRegisterHoldingRegisters = 4;

// Range kinds.
inline constexpr LONG kRangeRead = 0;
inline constexpr LONG kRangeWrite = 1;

class CQuarnelRangeData {
 public:
  CQuarnelRangeData(const CQuarnelRangeData&) = delete;
  CQuarnelRangeData& operator=(const CQuarnelRangeData&) = delete;

  LONG GetKind() const { return m_kind; }
  LONG GetRegisterType() const { return m_registerType; }
  // The first address, a 1-based Modbus reference.
  WORD GetStart() const { return m_start; }
  WORD GetCount() const { return m_count; }
  // Whether address lies in the range; remaining is then the addresses from it to the range's end.
  bool Covers(LONG registerType, WORD address, WORD* remaining) const;

  // The frame sent (query) or received (response); the request body (query) or the decoded answer
  // (response). Null until set; setting one frees the buffer it replaces.
  CMessageBuffer* GetFrame() const { return m_frame.get(); }
  CMessageBuffer* GetPdu() const { return m_pdu.get(); }
  void SetFrame(std::unique_ptr<CMessageBuffer> frame) { m_frame = std::move(frame); }
  void SetPdu(std::unique_ptr<CMessageBuffer> pdu) { m_pdu = std::move(pdu); }
  std::unique_ptr<CMessageBuffer> TakePdu() { return std::move(m_pdu); }

 protected:
  CQuarnelRangeData(LONG kind, LONG registerType, WORD start, WORD count)
      : m_kind(kind), m_registerType(registerType), m_start(start), m_count(count) {}
  ~CQuarnelRangeData() = default;
  void Reshape(LONG kind, LONG registerType, WORD start, WORD count) {
    m_kind = kind;
    m_registerType = registerType;
    m_start = start;
    m_count = count;
  }

 private:
  LONG m_kind;
  LONG m_registerType;
  WORD m_start;
  WORD m_count;
  std::unique_ptr<CMessageBuffer> m_frame;
  std::unique_ptr<CMessageBuffer> m_pdu;
};

// A new big-endian buffer, or null (counted) when memory ran out.
std::unique_ptr<CMessageBuffer> NewMessageBuffer(DWORD capacity);
