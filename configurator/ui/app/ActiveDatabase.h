#pragma once
// The active database: the registry values under the runtime's key
// HKEY_LOCAL_MACHINE\Software\Brevant\<server profile>\Configuration that tell the runtime which
// configuration database to load: "FileName", which the configurator writes, and "DataLinkFile",
// a data link the runtime loads in preference to it, which the configurator only reads.
//
// FileName is written back at exit only when it differs from what this run last read or wrote:
// another configurator may have made its database active meanwhile, and writing the old value back
// would make the runtime reload the older database.

#include <string>

#include "platform/kernel/types.h"

class CActiveDatabase {
 public:
  std::wstring FileName;
  std::wstring DataLinkFile;

  // FileName differs from what the registry held when this run last read or wrote it.
  bool IsChanged() const { return FileName != m_strStored; }

 private:
  friend void ReadActiveDatabasePath(CActiveDatabase& record);
  friend BOOL WriteActiveDatabasePath(CActiveDatabase& record);

  std::wstring m_strStored;
};

// The runtime's profile name ("OPC Server" until set; null: none) for the two calls below.
void SetServerProfileName(LPCWSTR name);

// Empties both paths, then reads both values (empty when missing or unreadable).
void ReadActiveDatabasePath(CActiveDatabase& record);
// Writes FileName (an empty path as an empty string); FALSE when no server profile name is set or
// the write failed.
BOOL WriteActiveDatabasePath(CActiveDatabase& record);
