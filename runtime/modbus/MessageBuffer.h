#pragma once
// The byte buffer of every Modbus request, answer and frame: one read/write position and 16-bit words in a
// byte order fixed at creation.
//
// Reads are checked against the content length: bytes from a device are untrusted, so a read at or past the
// end gives 0 and leaves the position where it was, never touching memory outside the content.
// The content is contiguous: the frame codec works over it in place through Bytes, WriteBytes and Extend.

#include <span>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CMessageBuffer {
 public:
  // bigEndian nonzero: words go high byte first (every buffer of the Modbus layer).
  CMessageBuffer(DWORD reservedCapacity, BOOL bigEndian);

  DWORD Size() const { return static_cast<DWORD>(m_content.size()); }
  const BYTE* Data() const { return m_content.data(); }
  std::span<const BYTE> Bytes() const { return m_content; }  // valid until the next write
  LONG GetPosition() const { return m_position; }
  void SetPosition(LONG position) { m_position = position; }
  void Rewind() { m_position = 0; }
  void Clear();
  bool AtEnd() const { return m_position == static_cast<LONG>(m_content.size()); }

  // false, with 0 in value, when the bytes are not inside the content. Inline: answers are read out
  // register by register.
  bool ReadByte(BYTE& value) {
    value = PeekByte(m_position);
    if (!Inside(m_position, 1)) return false;
    ++m_position;
    return true;
  }
  bool ReadWord(WORD& value) {
    value = PeekWord(m_position);
    if (!Inside(m_position, 2)) return false;
    m_position += 2;
    return true;
  }
  BYTE PeekByte(LONG index) const { return Inside(index, 1) ? m_content[static_cast<std::size_t>(index)] : 0; }
  WORD PeekWord(LONG index) const {
    if (!Inside(index, 2)) return 0;
    const BYTE first = m_content[static_cast<std::size_t>(index)];
    const BYTE second = m_content[static_cast<std::size_t>(index) + 1];
    return m_bigEndian ? MAKEWORD(second, first) : MAKEWORD(first, second);
  }

  // Overwrites at the position inside the content, else appends (also from a position set past the end).
  void WriteByte(BYTE value);
  void WriteWord(WORD value);
  // As a WriteByte of each byte in turn, in one step.
  void WriteBytes(std::span<const BYTE> bytes);
  // Appends count zero bytes and answers them, to be filled in place until the next write; the position
  // moves to the new end.
  std::span<BYTE> Extend(DWORD count);
  // count times a read from source and a write here; stops at the end of source.
  void CopyFrom(CMessageBuffer& source, LONG count);

  // "6: 01 03 00 00 00 01": the length, then each byte as two lower-case hexadecimal digits.
  std::wstring HexDump() const;

 private:
  bool Inside(LONG index, LONG bytes) const {
    return index >= 0 && static_cast<std::size_t>(index) + static_cast<std::size_t>(bytes) <= m_content.size();
  }

  BOOL m_bigEndian;
  std::vector<BYTE> m_content;
  LONG m_position = 0;
};
