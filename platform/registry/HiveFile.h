#pragma once
// One hive file and the copy of its keys held in memory.
//
// Writers change the file under an exclusive advisory lock (flock on "<stem>.lock") by writing a
// temporary file in the same folder, syncing it and renaming it over the hive, so a reader always
// opens a complete file, old or new, and needs no lock. The copy in memory is re-read whenever the
// file's identity (device, inode, size, change times) differs from the one last read, and also
// while the file is younger than the file system's time stamps can tell apart.
// Not thread-safe: the registry serialises every use under its own mutex.

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/kernel/winerror.h"
#include "platform/registry/KeyNode.h"

namespace platform::registry {

class HiveFile {
 public:
  // A machine hive is refused (ERROR_ACCESS_DENIED, file left alone) when its file or folder can
  // be written by group or others or belongs to someone other than root or the current user.
  // fileMode: the mode a written file gets (0600 for a hive only its owner may read).
  HiveFile(std::string folder, const std::string& stem, bool machine, mode_t fileMode = 0644);

  // Brings the copy in memory up to date: ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_REGISTRY_CORRUPT
  // (a file that does not parse; it is never overwritten, and standard error hears once per version
  // of the file which line is wrong) or an I/O error.
  LONG Refresh();
  const KeyNode& Root() const { return root_; }
  FILETIME LastWrite() const { return lastWrite_; }

  // Runs change on the up-to-date keys under the file lock and writes the file when change says it
  // changed something. change answers an error only before it has changed anything.
  using Change = std::function<LONG(KeyNode& root, bool& changed)>;
  LONG Modify(const Change& change);

  // What tells one version of the file from another.
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;
    bool operator==(const Identity&) const = default;
  };

 private:
  LONG Load(const Identity& seen);
  LONG CheckSafe(const struct stat& file) const;
  LONG Write();
  void Remember(const Identity& identity, LONG status);
  void SayRefused(const Identity& version, const char* problem);

  std::string folder_;
  std::string path_;
  std::string lockPath_;
  bool machine_;
  mode_t fileMode_;
  bool loaded_ = false;
  bool racy_ = false;
  Identity identity_;
  Identity refused_;  // the version of the file last said to be refused
  bool folderRefused_ = false;  // the folder was said to be refused and is not mended yet
  LONG status_ = ERROR_SUCCESS;
  KeyNode root_;
  FILETIME lastWrite_{};
};

}  // namespace platform::registry
