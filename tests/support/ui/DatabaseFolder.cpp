/*
 * Creates a uniquely named folder and fills it on request: each maker writes one file and returns
 * its full path as wide text. Paths are kept narrow inside and converted on the way out, and
 * DataLink writes through File.
 */
#include "tests/support/ui/DatabaseFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/kernel/text.h"
#include "tests/support/BuildTree.h"

namespace quarnel::test {

DatabaseFolder::DatabaseFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-databases-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

DatabaseFolder::~DatabaseFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::wstring DatabaseFolder::Path(const std::string& name) const {
  return platform::text::ToWide(path_ + "/" + name);
}

std::wstring DatabaseFolder::Database(const std::string& name) const {
  // copy_file throws when the destination exists, so a name serves for one database per folder.
  std::filesystem::copy_file(FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), path_ + "/" + name);
  return Path(name);
}

std::wstring DatabaseFolder::DataLink(const std::string& name, const std::wstring& target,
                                      const std::string& provider) const {
  return File(name, "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=" + provider +
                        ";Data Source=" + platform::text::ToUtf8(target) + "\r\n");
}

std::wstring DatabaseFolder::File(const std::string& name, const std::string& bytes) const {
  // The unnamed stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  return Path(name);
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream file(platform::text::ToUtf8(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace quarnel::test
