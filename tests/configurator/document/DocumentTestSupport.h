#pragma once
// A document that writes rows as the product's edits do: a new row starts from the table's
// defaults, takes the values a test names, and goes through WriteItem with its ID and change number.

#include <map>
#include <string>

#include "configurator/document/OPCDocument.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {

using Values = std::map<std::string, CComVariant>;

class CTestDocument : public COPCDocument {
 public:
  bool Open(const std::string& path) { return GetDBAccess().OpenFileWithDefaultLogin(path); }
  CDataAccessBase& Table(const char* name) { return *GetDBAccess().GetSchema().FindTable(name); }
  const CSession& Session() { return GetDBAccess().GetSession(); }

  // base with the named columns set.
  CRowValues Row(const char* table, const CRowValues& base, const Values& values) {
    CRowValues row = base;
    for (const auto& [column, value] : values) {
      int position = -1;
      EXPECT_NE(Table(table).FindColumn(column, &position), nullptr) << column;
      if (position >= 0) row[position] = value;
    }
    return row;
  }
  // A new row with the values; the row as written (with its ID and change number).
  CRowValues Insert(const char* table, const Values& values) {
    const CRowValues defaults = NewRowValues(Table(table));
    CRowValues row = Row(table, defaults, values);
    WriteItem(Table(table), defaults, row, true);
    return row;
  }
  // The stored row with the values changed; the row as written.
  CRowValues Update(const char* table, const CRowValues& stored, const Values& values) {
    CRowValues row = Row(table, stored, values);
    WriteItem(Table(table), stored, row, false);
    return row;
  }
};

}  // namespace quarnel::test
