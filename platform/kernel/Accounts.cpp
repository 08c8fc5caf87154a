/*
 * Looks up group ids and home folders in the system's account database through the reentrant
 * calls, which need a buffer from the caller. Both lookups share one loop that enlarges the buffer
 * until the entry fits, and both leave the output untouched on failure.
 */
#include "platform/kernel/accounts.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>

namespace platform::accounts {

namespace {

constexpr std::size_t kFirstSize = 4096;
// Far past any real entry: a larger answer is a lookup that keeps asking, not an entry.
constexpr std::size_t kLargestSize = std::size_t{64} << 20;

}  // namespace

int LookUpGrowing(const std::function<int(char* buffer, std::size_t size)>& lookup, std::vector<char>* buffer) {
  if (buffer->size() < kFirstSize) buffer->resize(kFirstSize);
  for (;;) {
    const int result = lookup(buffer->data(), buffer->size());
    // Only ERANGE retries. From 4096 bytes, fourteen doublings reach the 64 MiB limit, where
    // ERANGE is returned as it is.
    if (result != ERANGE || buffer->size() >= kLargestSize) return result;
    buffer->resize(buffer->size() * 2);
  }
}

bool GroupIdByName(const std::string& name, gid_t* id) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer;
  const int result = LookUpGrowing(
      [&](char* data, std::size_t size) { return getgrnam_r(name.c_str(), &entry, data, size, &found); }, &buffer);
  // A missing entry is reported as result 0 with a null pointer, so both are tested.
  if (result != 0 || found == nullptr) return false;
  *id = found->gr_gid;
  return true;
}

bool HomeFolder(uid_t user, std::string* home) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer;
  const int result = LookUpGrowing(
      [&](char* data, std::size_t size) { return getpwuid_r(user, &entry, data, size, &found); }, &buffer);
  if (result != 0 || found == nullptr || found->pw_dir == nullptr) return false;
  *home = found->pw_dir;
  return true;
}

}  // namespace platform::accounts
