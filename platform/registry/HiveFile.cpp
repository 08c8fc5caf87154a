#include "platform/registry/HiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/registry/HiveFormat.h"

namespace platform::registry {

namespace {

// Larger files are not hives; refusing them keeps a stray file from exhausting memory.
constexpr off_t kMaxHiveBytes = 64 * 1024 * 1024;
// Time stamps closer to now than this cannot tell two writes apart on every file system.
constexpr long long kRacyNs = 2'000'000'000LL;
// Writers hold the lock for milliseconds; a lock held longer belongs to a stuck process.
constexpr auto kLockWait = std::chrono::seconds(30);

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

HiveFile::Identity IdentityOf(const struct stat& st) {
  return {true, st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

LONG ErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Why a machine hive's file or folder cannot be trusted; null when it can.
const char* UnsafeOwnership(const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != geteuid()) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "users other than its owner may write it";
  return nullptr;
}

LONG MakeFolder(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
  const std::size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash != 0) {
    if (const LONG parent = MakeFolder(folder.substr(0, slash)); parent != ERROR_SUCCESS) return parent;
  }
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// An exclusive flock on the hive's lock file, waited for a bounded time.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_.Get() < 0) {
      error_ = ErrorFromErrno(errno);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
        error_ = errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  LONG Error() const { return error_; }

 private:
  Fd fd_;  // closing the descriptor releases the lock
  LONG error_ = ERROR_SUCCESS;
};

}  // namespace

HiveFile::HiveFile(std::string folder, const std::string& stem, bool machine, mode_t fileMode)
    : folder_(std::move(folder)),
      path_(folder_ + "/" + stem + ".reg"),
      lockPath_(folder_ + "/" + stem + ".lock"),
      machine_(machine),
      fileMode_(fileMode) {}

LONG HiveFile::Refresh() {
  // The folder is checked every time: changing its mode leaves the hive file's identity alone.
  if (struct stat folder{}; machine_ && stat(folder_.c_str(), &folder) == 0) {
    // Said once until the folder is mended: otherwise only a missing setting would show it.
    if (const char* problem = UnsafeOwnership(folder); problem != nullptr) {
      if (!folderRefused_)
        std::fprintf(stderr, "The registry folder %s is refused (%s); its machine keys read as missing until it is mended.\n",
                     folder_.c_str(), problem);
      folderRefused_ = true;
      return ERROR_ACCESS_DENIED;
    }
    folderRefused_ = false;
  }
  struct stat st {};
  Identity seen;
  if (stat(path_.c_str(), &st) == 0) {
    seen = IdentityOf(st);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return ErrorFromErrno(errno);
  }
  if (loaded_ && !racy_ && seen == identity_) return status_;
  return Load(seen);
}

LONG HiveFile::Load(const Identity& seen) {
  root_.Clear();
  if (!seen.exists) {
    Remember(seen, ERROR_SUCCESS);
    return status_;
  }
  Fd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return Refresh();  // replaced between stat and open: look again
    return error == ELOOP ? ERROR_ACCESS_DENIED : ErrorFromErrno(error);
  }
  const Identity opened = IdentityOf(st);
  if (const LONG safe = CheckSafe(st); safe != ERROR_SUCCESS) {
    const char* problem = UnsafeOwnership(st);
    SayRefused(opened, safe == ERROR_ACCESS_DENIED && problem != nullptr ? problem : "it is no regular file of a hive's size");
    Remember(opened, safe);
    return status_;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = read(fd.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorFromErrno(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Files are replaced, never changed in place, so a short read means the file is not one we wrote.
  std::string problem = "it changed while it was read";
  const bool parsed = done == text.size() && ParseHive(text, root_, &problem);
  if (!parsed) {
    root_.Clear();
    SayRefused(opened, problem.c_str());
  }
  Remember(opened, parsed ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT);
  return status_;
}

LONG HiveFile::CheckSafe(const struct stat& file) const {
  if (!S_ISREG(file.st_mode) || file.st_size > kMaxHiveBytes) return ERROR_REGISTRY_CORRUPT;
  return machine_ && UnsafeOwnership(file) != nullptr ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Said once per version of the file: its keys read as missing until it is mended.
void HiveFile::SayRefused(const Identity& version, const char* problem) {
  if (version == refused_) return;
  refused_ = version;
  std::fprintf(stderr, "The registry file %s is refused (%s); its keys read as missing until it is mended.\n",
               path_.c_str(), problem);
}

void HiveFile::Remember(const Identity& identity, LONG status) {
  identity_ = identity;
  status_ = status;
  loaded_ = true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  racy_ = identity.exists && Nanoseconds(now) - identity.modifiedNs < kRacyNs;
  const ULONGLONG ticks = static_cast<ULONGLONG>(identity.modifiedNs / 100) + 116444736000000000ULL;
  lastWrite_ = identity.exists ? FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)} : FILETIME{};
}

LONG HiveFile::Modify(const Change& change) {
  if (const LONG made = MakeFolder(folder_); made != ERROR_SUCCESS) return made;
  FileLock lock(lockPath_);
  if (lock.Error() != ERROR_SUCCESS) return lock.Error();
  if (const LONG status = Refresh(); status != ERROR_SUCCESS) return status;
  bool changed = false;
  if (const LONG result = change(root_, changed); result != ERROR_SUCCESS || !changed) return result;
  const LONG written = Write();
  if (written != ERROR_SUCCESS) loaded_ = false;  // the copy in memory is ahead of the file: read it again
  return written;
}

LONG HiveFile::Write() {
  std::string temp = path_ + ".XXXXXX";
  Fd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.Get() < 0) return ErrorFromErrno(errno);
  const std::string text = FormatHive(root_);
  if (fchmod(fd.Get(), fileMode_) != 0 || !WriteAll(fd.Get(), text) || fsync(fd.Get()) != 0 || close(fd.Release()) != 0 ||
      rename(temp.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    return ErrorFromErrno(error);
  }
  // The rename is durable only once the folder is synced.
  if (Fd folder(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.Get() >= 0) fsync(folder.Get());
  // The copy in memory is what was written; only the identity is new.
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    loaded_ = false;
    return ERROR_SUCCESS;
  }
  Remember(IdentityOf(st), ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

}  // namespace platform::registry
