#pragma once
// The recently used files, newest first, at most a fixed number, kept in the profile section
// "Recent File List" as the values "File1".."Filen". A path opened again moves to the front. Menu
// texts show each path cut to a maximum length: the root, "...", and as much of the end of the
// path as fits, or only the file name when nothing else fits.

#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CProfileStore;

class CRecentFileList {
 public:
  static constexpr const wchar_t* kSection = L"Recent File List";

  CRecentFileList(size_t size, size_t maxDisplayLength);

  void Add(const std::wstring& path);
  void Remove(size_t index);
  size_t GetSize() const { return files_.size(); }
  const std::wstring& operator[](size_t index) const { return files_[index]; }

  std::wstring GetDisplayName(size_t index) const;

  void ReadList(const CProfileStore& profile);
  // Replaces the section with the list as it is.
  void WriteList(const CProfileStore& profile) const;

 private:
  size_t size_;
  size_t maxDisplayLength_;
  std::vector<std::wstring> files_;
};
