#pragma once
// The texts of coded columns: for every (object type, column) that holds small integer codes, the
// string id of each code's text. Values pass through here on their way to and from the user:
// a code becomes its text, a text (any case) its code. The tables hold string ids, so a change of
// the texts (another language) needs no refill. Filled once, by the first conversion.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComVariant.h"
#include "platform/kernel/types.h"

class CEnumConversions {
 public:
  struct SCodeText {
    UINT code;
    UINT stringId;
  };

  CEnumConversions() = default;
  virtual ~CEnumConversions() = default;
  CEnumConversions(const CEnumConversions&) = delete;
  CEnumConversions& operator=(const CEnumConversions&) = delete;

  static std::string MakeKey(const std::string& column, int objectTypeId);
  void AddValue(const std::string& column, int objectTypeId, UINT code, UINT stringId);
  void AddTable(const std::string& column, int objectTypeId, const SCodeText* table, size_t count);
  template <size_t N>
  void AddTable(const std::string& column, int objectTypeId, const SCodeText (&table)[N]) {
    AddTable(column, objectTypeId, table, N);
  }
  // The framework's table (the digital alarm value); a product adds its own first.
  virtual void FillTables();

  // toText: code to text, else text to code. TRUE when the column has a table and the value is
  // not empty, whether or not a match was found; the value changes only on a match (a code is
  // shown by its absolute value's text; a stored value that is no number is left as it is).
  BOOL Convert(BOOL toText, VARIANT& value, const std::string& column, int objectTypeId);

 private:
  std::map<std::string, std::vector<UINT>> m_tables;
  BOOL m_filled = FALSE;
};
