#pragma once
// Whole database files: creating an empty one, copying a live one and compacting one.
//
// Every file made here carries kQuarnelApplicationId and the (empty) default-texts table, and
// stays in rollback-journal mode. Copies and compaction go through SQLite (backup and VACUUM),
// never by copying bytes, so a copy of a database in use is still a consistent database.
//
// Compaction needs the file to itself: it is refused with DB_E_OBJECTOPEN while a connection of
// this process has it open (connections of other processes cannot be seen: the caller makes
// sure every user has closed it). It checks the file's integrity first, holds the write lock
// while it copies, vacuums the copy, checks that, and then replaces the original in one rename,
// so that a failure at any step leaves the original as it was. Autonumber counters are kept.

#include <string>

#include "platform/oledb/oledb.h"

namespace platform::oledb {

inline constexpr HRESULT STG_E_FILEALREADYEXISTS = MakeHResult(0x80030050);

class CDatabaseFile {
 public:
  // A new, empty database at path; STG_E_FILEALREADYEXISTS when something is there already.
  static HRESULT Create(const std::wstring& path);
  // A consistent copy of source at target, which must not exist yet.
  static HRESULT Copy(const std::wstring& source, const std::wstring& target);
  static HRESULT Compact(const std::wstring& path);
};

}  // namespace platform::oledb
