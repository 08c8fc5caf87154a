#pragma once
// A data-link file (".udl"): its text is UTF-16LE with a byte-order mark, or UTF-8 (with or
// without its mark). The first line after the "[oledb]" section header that is neither blank
// nor a ";" comment is the initialisation string: "Key=Value" pairs separated by ";", a value
// in double or single quotes when it holds ";" (a doubled quote inside stands for itself).
// The file only names a provider and its properties; nothing in it is ever run or loaded.
//
// Parsing refuses (E_FAIL) a text in neither encoding, a file larger than kMaxFileSize, a file
// without the section or without a string, and a string with a key but no "=" or an
// unterminated quote.

#include <string>
#include <utility>
#include <vector>

#include "platform/oledb/oledb.h"

namespace platform::oledb {

class CDataLinkFile {
 public:
  static constexpr size_t kMaxFileSize = 64 * 1024;

  HRESULT Load(const std::wstring& path);
  HRESULT Parse(const void* bytes, size_t size);

  // The "Provider" value; empty when the string names none.
  const std::wstring& Provider() const { return provider_; }
  // Every other pair, keys as written, in the order of the string.
  const std::vector<std::pair<std::wstring, std::wstring>>& Properties() const { return properties_; }

  // The pairs that are initialisation properties, as one DBPROPSET of DBPROPSET_DBINIT for
  // IDBProperties::SetProperties. "Mode" takes a number or names ("ReadWrite|Share Deny
  // None"); other keys the provider does not know are left out.
  HRESULT BuildInitProperties(std::vector<DBPROP>& properties) const;

 private:
  HRESULT ParseInitString(std::wstring_view text);

  std::wstring provider_;
  std::vector<std::pair<std::wstring, std::wstring>> properties_;
};

}  // namespace platform::oledb
