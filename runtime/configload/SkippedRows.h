#pragma once
// The rows a load skipped because they cannot be set up, and the text that names each: the table,
// the row's ID and name, and why. A row is reported once per database and version of the row (its
// Sequence): a later load of the same database (a full one after a switch and back) stays silent
// about it, and a changed row that still fails is reported again.

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "platform/kernel/types.h"

class CSkippedRows {
 public:
  // The database whose rows follow.
  void UseDatabase(const std::wstring& path) { m_database = path; }

  // The line that reports the row, or empty when the row was reported from this database before.
  std::wstring Report(const std::wstring& table, LONG id, LONG sequence, const std::string& name,
                      const std::wstring& reason);

 private:
  std::wstring m_database;
  std::map<std::wstring, std::set<std::tuple<std::wstring, LONG, LONG>>> m_reported;  // by database
};
