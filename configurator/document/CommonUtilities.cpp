/*
 * Offers the name character sets, shortens path texts and asks the file system for free space and
 * file sizes. The path shortening rests on LastComponent, which is also its fallback when no room
 * is left for an ellipsis. The functions keep no state between calls, and the two disk queries
 * report failure through their return value instead of throwing an error of their own.
 */
#include "configurator/document/CommonUtilities.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

namespace {

constexpr char kNameFirstCharSet[] = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kNameCharSet[] = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
constexpr char kEllipsis[] = "...";

std::string LastComponent(const std::string& text, char separator) {
  const size_t last = text.rfind(separator);
  return last == std::string::npos ? text : text.substr(last + 1);
}

}  // namespace

const char* GetNameFirstCharSet() { return kNameFirstCharSet; }

const char* GetNameCharSet() { return kNameCharSet; }

int GetLastComponentLength(const std::string& text, char separator) {
  return static_cast<int>(LastComponent(text, separator).size()) + 1;
}

// With '/' as separator, "/root/alpha/beta/file" (21 bytes), head "/root" and a limit of 15 become
// "/root/.../file" (14 bytes); a limit of 20 gives "/root/alpha/.../file". When even the shortest
// form is too long, the last component alone is left, which may itself exceed the limit.
void CompactPathText(std::string& text, int maxLength, const std::string& head, char separator) {
  const auto length = static_cast<int>(text.size());
  const int last = GetLastComponentLength(text, separator) - 1;
  if (maxLength >= length) return;
  if (maxLength < last) {
    text = LastComponent(text, separator);
    return;
  }
  const size_t firstFound = text.find(separator, head.size());
  if (firstFound == std::string::npos) {
    text = LastComponent(text, separator);
    return;
  }
  size_t cut = firstFound;
  // Tries to keep one component beyond the head, unless the separator found is already the last
  // one.
  if (cut != text.rfind(separator)) cut = text.find(separator, cut + 1);
  // The shortest result keeps the prefix, "\...\" and the last component.
  const auto fits = [&](size_t prefix) { return maxLength >= static_cast<int>(prefix) + last + 5; };
  if (!fits(cut)) {
    cut = firstFound;
    if (!fits(cut)) {
      text = LastComponent(text, separator);
      return;
    }
  }
  // Drops middle components from the left until the rest fits. The fits check has made sure that
  // stopping at the last separator is short enough, so find cannot run out of separators here.
  size_t rest = cut;
  while (static_cast<int>(cut + 4 + (text.size() - rest)) > maxLength) rest = text.find(separator, rest + 1);
  text = text.substr(0, cut) + separator + kEllipsis + text.substr(rest);
}

BOOL GetDiskFreeSpaceOfPath(const std::string& path, double& free) {
  struct statvfs volume {};
  if (statvfs(path.c_str(), &volume) != 0) {
    // A file not yet made: the folder it would go to.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty() || statvfs(folder.c_str(), &volume) != 0) return FALSE;
  }
  // Both factors become double before the product, so large volumes don't overflow an integer.
  free = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
  return TRUE;
}

std::uint64_t GetFileSizeByName(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}
