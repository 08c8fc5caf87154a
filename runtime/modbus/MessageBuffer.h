#pragma once
// The byte buffer of every Modbus request, answer and frame: one read/write position and 16-bit words in a
// byte order fixed at creation.
//
// Reads are checked against the content length: bytes from a device are untrusted, so a read at or past the
// end gives 0 and leaves the position where it was, never touching memory outside the content.

#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CMessageBuffer {
 public:
  // bigEndian nonzero: words go high byte first (every buffer of the Modbus layer).
  CMessageBuffer(DWORD reservedCapacity, BOOL bigEndian);

  DWORD Size() const { return static_cast<DWORD>(m_content.size()); }
  const BYTE* Data() const { return m_content.data(); }
  LONG GetPosition() const { return m_position; }
  void SetPosition(LONG position) { m_position = position; }
  void Rewind() { m_position = 0; }
  void Clear();
  bool AtEnd() const { return m_position == static_cast<LONG>(m_content.size()); }

  // false, with 0 in value, when the bytes are not inside the content.
  bool ReadByte(BYTE& value);
  bool ReadWord(WORD& value);
  BYTE PeekByte(LONG index) const;
  WORD PeekWord(LONG index) const;

  // Overwrites at the position inside the content, else appends (also from a position set past the end).
  void WriteByte(BYTE value);
  void WriteWord(WORD value);
  // count times a read from source and a write here; stops at the end of source.
  void CopyFrom(CMessageBuffer& source, LONG count);

  // "6: 01 03 00 00 00 01": the length, then each byte as two lower-case hexadecimal digits.
  std::wstring HexDump() const;

 private:
  bool Inside(LONG index, LONG bytes) const;

  BOOL m_bigEndian;
  std::vector<BYTE> m_content;
  LONG m_position = 0;
};
