/*
 * Keeps a byte vector and one signed position that reads and writes share. A write inside the
 * content replaces bytes, a write anywhere else appends, and either leaves the position just
 * behind the last byte written. A caller that fills a buffer must therefore set the position back
 * before reading it.
 */
#include "runtime/modbus/MessageBuffer.h"

#include <algorithm>
#include <cwchar>

CMessageBuffer::CMessageBuffer(DWORD reservedCapacity, BOOL bigEndian) : m_bigEndian(bigEndian) {
  m_content.reserve(reservedCapacity);
}

void CMessageBuffer::Clear() {
  m_content.clear();
  m_position = 0;
}

void CMessageBuffer::WriteByte(BYTE value) {
  if (m_position >= 0 && static_cast<std::size_t>(m_position) < m_content.size()) {
    m_content[static_cast<std::size_t>(m_position)] = value;
  } else {
    m_content.push_back(value);
    m_position = static_cast<LONG>(m_content.size()) - 1;
  }
  ++m_position;
}

void CMessageBuffer::WriteWord(WORD value) {
  WriteByte(m_bigEndian ? HIBYTE(value) : LOBYTE(value));
  WriteByte(m_bigEndian ? LOBYTE(value) : HIBYTE(value));
}

// The bytes must not lie in this buffer's own content: the insert can move the storage they point
// into.
void CMessageBuffer::WriteBytes(std::span<const BYTE> bytes) {
  if (bytes.empty()) return;
  const std::size_t size = m_content.size();
  const std::size_t at =
      m_position >= 0 && static_cast<std::size_t>(m_position) < size ? static_cast<std::size_t>(m_position) : size;
  // With 6 bytes held, position 4 and 5 bytes to write, 2 overwrite, 3 are appended and the
  // position ends at 9.
  const std::size_t overwritten = std::min(bytes.size(), size - at);
  std::copy_n(bytes.begin(), overwritten, m_content.begin() + static_cast<std::ptrdiff_t>(at));
  m_content.insert(m_content.end(), bytes.begin() + static_cast<std::ptrdiff_t>(overwritten), bytes.end());
  m_position = static_cast<LONG>(at + bytes.size());
}

std::span<BYTE> CMessageBuffer::Extend(DWORD count) {
  const std::size_t at = m_content.size();
  m_content.resize(at + count);
  m_position = static_cast<LONG>(m_content.size());
  return std::span<BYTE>(m_content).subspan(at);
}

void CMessageBuffer::CopyFrom(CMessageBuffer& source, LONG count) {
  // Each byte read lands on the next place: 01 02 03 at position 0 with count 1 becomes 01 01 03,
  // position 2.
  if (&source == this) {
    // Reads and writes then share one position: byte by byte, as the contract reads.
    BYTE value = 0;
    for (LONG i = 0; i < count && ReadByte(value); ++i) WriteByte(value);
    return;
  }
  if (count <= 0 || !source.Inside(source.m_position, 1)) return;
  const auto from = static_cast<std::size_t>(source.m_position);
  const std::size_t n = std::min(static_cast<std::size_t>(count), source.m_content.size() - from);
  source.m_position += static_cast<LONG>(n);
  WriteBytes(source.Bytes().subspan(from, n));
}

std::wstring CMessageBuffer::HexDump() const {
  std::wstring text = std::to_wstring(m_content.size()) + L": ";
  // Two digits and a space for each byte, one more than needed as the first has no space.
  text.reserve(text.size() + m_content.size() * 3);
  wchar_t digits[4];
  for (std::size_t i = 0; i < m_content.size(); ++i) {
    std::swprintf(digits, std::size(digits), i == 0 ? L"%02x" : L" %02x", m_content[i]);
    text += digits;
  }
  return text;
}
