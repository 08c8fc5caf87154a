#pragma once
// The defaults that one table's columns declare in the database (the COLUMNS schema rowset), by
// ordinal: what a NULL in a column reads as. Default texts come in the database's own form: a
// number, a text in double or single quotes, or Yes/No for a yes/no column. A column without a
// default, or with one that does not read as its binding's type, keeps its NULL as 0 (or "").

#include <map>
#include <string>

#include "platform/oledb/Session.h"

class CColumnDefaults {
 public:
  // Reads the defaults of the table's columns; the failure of the schema rowset, with none kept.
  HRESULT Read(const CSession& session, const std::wstring& table);
  // Writes the column's default into the binding's value in record; false when it has none.
  bool Write(const DBBINDING& binding, BYTE* record) const;

 private:
  std::map<DBORDINAL, std::wstring> m_texts;
};
