/*
 * Keeps file paths for a menu, shortens them for display and moves them to and from a profile
 * section. Add does the ordering and the size limit; ReadList takes the stored order as it is.
 */
#include "platform/ui/core/RecentFileList.h"

#include <algorithm>

#include "platform/ui/core/ProfileStore.h"

namespace {

std::wstring EntryName(size_t index) { return L"File" + std::to_wstring(index + 1); }

}  // namespace

CRecentFileList::CRecentFileList(size_t size, size_t maxDisplayLength)
    : size_(size), maxDisplayLength_(maxDisplayLength) {}

void CRecentFileList::Add(const std::wstring& path) {
  if (path.empty()) return;
  // Erasing first makes a known path move instead of appearing twice: adding c to a, b, c gives c,
  // a, b.
  std::erase(files_, path);
  files_.insert(files_.begin(), path);
  if (files_.size() > size_) files_.resize(size_);
}

void CRecentFileList::Remove(size_t index) {
  if (index < files_.size()) files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::wstring CRecentFileList::GetDisplayName(size_t index) const {
  if (index >= files_.size()) return {};
  const std::wstring& path = files_[index];
  if (path.size() <= maxDisplayLength_) return path;
  const size_t slash = path.rfind(L'/');
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const std::wstring root = path.starts_with(L'/') ? L"/" : L"";
  static constexpr std::wstring_view kEllipsis = L"...";
  // The root, "...", then the end of the path from a separator on.
  for (size_t from = path.find(L'/', root.size()); from != std::wstring::npos && from <= slash;
       from = path.find(L'/', from + 1)) {
    // Each turn drops one more leading folder. With a limit of 14, "/home/user/a.txt" first gives
    // "/.../user/a.txt", 15 long, and then "/.../a.txt", 10 long, which fits.
    if (root.size() + kEllipsis.size() + (path.size() - from) <= maxDisplayLength_)
      return root + std::wstring(kEllipsis) + path.substr(from);
  }
  return name;
}

void CRecentFileList::ReadList(const CProfileStore& profile) {
  files_.clear();
  for (size_t i = 0; i < size_; ++i) {
    std::wstring path = profile.GetString(kSection, EntryName(i).c_str(), nullptr);
    // Gaps close up: with only File1 and File3 stored, they become entries 0 and 1.
    if (!path.empty()) files_.push_back(std::move(path));
  }
}

void CRecentFileList::WriteList(const CProfileStore& profile) const {
  // The null entry deletes the section first; otherwise a list that became shorter would leave old
  // higher-numbered values behind.
  profile.WriteString(kSection, nullptr, nullptr);
  for (size_t i = 0; i < files_.size(); ++i) profile.WriteString(kSection, EntryName(i).c_str(), files_[i].c_str());
}
