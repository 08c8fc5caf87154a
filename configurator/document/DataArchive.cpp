/*
 * Turns values into a flat byte stream and back. Storing appends to m_bytes; loading moves
 * m_position through the caller's buffer and checks the bytes left before taking them. Wider
 * integers are built from single bytes, low byte first. The stream carries no field names, so a
 * reader must make its calls in exactly the order in which the writer made them.
 */
#include "configurator/document/DataArchive.h"

#include <cstring>

namespace {

// wchar_t holds UTF-32 here; the archive holds UTF-16LE.
std::vector<WORD> ToUtf16(const wchar_t* text, size_t length) {
  std::vector<WORD> units;
  units.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    auto code = static_cast<uint32_t>(text[i]);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<WORD>(0xD800 + (code >> 10)));
      units.push_back(static_cast<WORD>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<WORD>(code));
    }
  }
  return units;
}

// Joins surrogate pairs again, 0xD83D and 0xDE00 giving 0x1F600; a half without its partner
// becomes U+FFFD instead of failing the load.
std::wstring FromUtf16(const std::vector<WORD>& units) {
  std::wstring text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      text.push_back(static_cast<wchar_t>(0xFFFD));
    } else {
      text.push_back(static_cast<wchar_t>(unit));
    }
  }
  return text;
}

}  // namespace

size_t CDataArchive::ScalarSize(VARTYPE type) {
  struct SScalar {
    VARTYPE type;
    size_t size;
  };
  static constexpr SScalar kScalars[] = {{VT_I1, 1},   {VT_UI1, 1}, {VT_I2, 2},    {VT_UI2, 2}, {VT_BOOL, 2},
                                         {VT_I4, 4},   {VT_UI4, 4}, {VT_ERROR, 4}, {VT_R4, 4},  {VT_R8, 8},
                                         {VT_DATE, 8}, {VT_CY, 8},  {VT_I8, 8},    {VT_UI8, 8}};
  for (const SScalar& scalar : kScalars) {
    if (scalar.type == type) return scalar.size;
  }
  return 0;
}

void CDataArchive::WriteBytes(const void* source, size_t count) {
  const auto* bytes = static_cast<const BYTE*>(source);
  m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void CDataArchive::WriteByte(BYTE value) { m_bytes.push_back(value); }

void CDataArchive::WriteWord(WORD value) {
  WriteByte(static_cast<BYTE>(value));
  WriteByte(static_cast<BYTE>(value >> 8));
}

void CDataArchive::WriteDword(DWORD value) {
  WriteWord(static_cast<WORD>(value));
  WriteWord(static_cast<WORD>(value >> 16));
}

// The length prefix grows with the text: 5 is written as 05, 300 as FF 2C 01, and 70000 as FF FF
// FF 70 11 01 00. A length of exactly 0xFFFE takes the long form, because ReadString refuses that
// value as a word.
void CDataArchive::WriteString(const std::string& text) {
  const size_t length = text.size();
  if (length < 0xFF) {
    WriteByte(static_cast<BYTE>(length));
  } else if (length < 0xFFFE) {
    WriteByte(0xFF);
    WriteWord(static_cast<WORD>(length));
  } else {
    WriteByte(0xFF);
    WriteWord(0xFFFF);
    WriteDword(static_cast<DWORD>(length));
  }
  WriteBytes(text.data(), length);
}

void CDataArchive::WriteVariant(const VARIANT& value) {
  WriteWord(value.vt);
  if ((value.vt & (VT_ARRAY | VT_BYREF)) != 0) return;
  if (value.vt == VT_BSTR) {
    // A null BSTR is written with length zero, so it comes back as an empty string and not as
    // null.
    const std::vector<WORD> units = ToUtf16(value.bstrVal, value.bstrVal != nullptr ? SysStringLen(value.bstrVal) : 0);
    WriteDword(static_cast<DWORD>(units.size() * 2));
    for (WORD unit : units) WriteWord(unit);
    return;
  }
  // Little-endian like the archive: the value's first bytes are its low ones.
  BYTE raw[8];
  std::memcpy(raw, &value.llVal, sizeof(raw));
  WriteBytes(raw, ScalarSize(value.vt));
}

void CDataArchive::ReadBytes(void* target, size_t count) {
  // m_position never passes m_size, so BytesLeft cannot wrap around and this one comparison is
  // enough.
  if (count > BytesLeft()) throw CFormatError();
  std::memcpy(target, m_data + m_position, count);
  m_position += count;
}

BYTE CDataArchive::ReadByte() {
  BYTE value = 0;
  ReadBytes(&value, 1);
  return value;
}

WORD CDataArchive::ReadWord() {
  // The low byte is read in a statement of its own, because C++ does not fix the order in which
  // the operands of | are evaluated. ReadDword does the same with its words.
  const WORD low = ReadByte();
  return static_cast<WORD>(low | (ReadByte() << 8));
}

DWORD CDataArchive::ReadDword() {
  const DWORD low = ReadWord();
  return low | (static_cast<DWORD>(ReadWord()) << 16);
}

std::string CDataArchive::ReadString() {
  size_t length = ReadByte();
  if (length == 0xFF) {
    length = ReadWord();
    // 0xFFFE marks a wide string, which this archive never holds.
    if (length == 0xFFFE) throw CFormatError();
    if (length == 0xFFFF) length = ReadDword();
  }
  // Checked before the string is built, so a false length cannot cause a huge allocation or a read
  // past the end.
  if (length > BytesLeft()) throw CFormatError();
  std::string text(reinterpret_cast<const char*>(m_data + m_position), length);
  m_position += length;
  return text;
}

void CDataArchive::ReadVariant(VARIANT& value) {
  // The value is emptied first and vt is set after the data has been read, so an exception leaves
  // a valid empty variant behind.
  VariantClear(&value);
  const VARTYPE type = ReadWord();
  if ((type & VT_BYREF) != 0) throw CFormatError();
  if ((type & VT_ARRAY) != 0) {
    const VARTYPE element = type & VT_TYPEMASK;
    // Besides VT_ARRAY no other flag bit may be set, and the element must be a BSTR or a type with
    // a fixed size.
    if ((type & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || (element != VT_BSTR && ScalarSize(element) == 0))
      throw CFormatError();
    value.vt = type;
    value.parray = nullptr;
    return;
  }
  if (type == VT_BSTR) {
    const DWORD byteLength = ReadDword();
    if (byteLength % 2 != 0 || byteLength > BytesLeft()) throw CFormatError();
    std::vector<WORD> units(byteLength / 2);
    for (WORD& unit : units) unit = ReadWord();
    const std::wstring text = FromUtf16(units);
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    value.vt = VT_BSTR;
    return;
  }
  if (type != VT_EMPTY && type != VT_NULL && ScalarSize(type) == 0) throw CFormatError();
  BYTE raw[8] = {};
  ReadBytes(raw, ScalarSize(type));
  // Sign-extension is not wanted: the union's other bytes stay zero, as a fresh value's would.
  value.llVal = 0;
  std::memcpy(&value.llVal, raw, ScalarSize(type));
  value.vt = type;
}

DWORD CDataArchive::ReadCount(size_t minimumBytes) {
  const DWORD count = ReadDword();
  // Dividing avoids the overflow that count times minimumBytes could cause. With 10 bytes left and
  // records of at least 3 bytes, a count of 3 passes and 4 is refused.
  if (minimumBytes != 0 && count > BytesLeft() / minimumBytes) throw CFormatError();
  return count;
}

void CDataArchive::EnterNesting() {
  // Level 64 is still accepted. A refused level is taken back here, since the caller did not enter
  // it and owes no LeaveNesting.
  if (++m_nesting > kMaximumNesting) {
    --m_nesting;
    throw CFormatError();
  }
}
