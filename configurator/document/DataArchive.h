#pragma once
// The byte stream of copied objects on the clipboard and in drag and drop, in the archive layout
// other configurator windows read: little-endian DWORDs and WORDs, counted ANSI strings (UTF-8
// here), and variants as their VARTYPE and value, BSTR as a byte length and UTF-16LE.
//
// A loading archive reads bytes that came from outside the process: every read is checked against
// the bytes left, and whatever is malformed (truncated, oversized, nested too deep, a by-reference
// or unknown type, an odd string length) throws CDataArchive::CFormatError.

#include <memory>
#include <string>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/kernel/types.h"

class CDataArchive {
 public:
  class CFormatError {};

  static constexpr int kMaximumNesting = 64;

  // A storing archive.
  CDataArchive() = default;
  // A loading archive over bytes that must outlive it.
  CDataArchive(const BYTE* data, size_t size) : m_data(data), m_size(size), m_loading(true) {}
  CDataArchive(const CDataArchive&) = delete;
  CDataArchive& operator=(const CDataArchive&) = delete;

  bool IsStoring() const { return !m_loading; }
  bool IsLoading() const { return m_loading; }
  const std::vector<BYTE>& GetBytes() const { return m_bytes; }
  size_t BytesLeft() const { return m_size - m_position; }

  void WriteByte(BYTE value);
  void WriteWord(WORD value);
  void WriteDword(DWORD value);
  void WriteString(const std::string& text);
  // The VARTYPE and, for a scalar, its value; an array's body is written by CArchiveOleSafeArray.
  void WriteVariant(const VARIANT& value);

  BYTE ReadByte();
  WORD ReadWord();
  DWORD ReadDword();
  std::string ReadString();
  // A scalar value, or only the VARTYPE of an array (VT_ARRAY set, parray null).
  void ReadVariant(VARIANT& value);
  // A count of records each at least minimumBytes long, refused when the bytes left cannot hold them.
  DWORD ReadCount(size_t minimumBytes);
  void ReadBytes(void* target, size_t count);

  // Around each nested record while loading; deeper than kMaximumNesting is refused.
  void EnterNesting();
  void LeaveNesting() { --m_nesting; }

  // The size of a scalar of the type in the archive; 0 for a type it cannot hold (also VT_EMPTY,
  // VT_NULL and VT_BSTR, which take no fixed size).
  static size_t ScalarSize(VARTYPE type);

  // The bytes of an object that serialises itself.
  template <class T>
  static std::vector<BYTE> Store(T& object) {
    CDataArchive archive;
    object.Serialize(archive);
    return archive.GetBytes();
  }
  // The object read from the bytes; null when they are malformed.
  template <class T>
  static std::unique_ptr<T> Load(const BYTE* data, size_t size) {
    auto object = std::make_unique<T>();
    CDataArchive archive(data, size);
    try {
      object->Serialize(archive);
    } catch (const CFormatError&) {
      return nullptr;
    }
    return object;
  }

 private:
  void WriteBytes(const void* source, size_t count);

  std::vector<BYTE> m_bytes;
  const BYTE* m_data = nullptr;
  size_t m_size = 0;
  size_t m_position = 0;
  int m_nesting = 0;
  bool m_loading = false;
};
