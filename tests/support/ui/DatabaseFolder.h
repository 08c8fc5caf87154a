#pragma once
// A temporary folder of configuration databases for one test: copies of the template database,
// data-link files and files that are no database. Removed with everything in it.

#include <string>

namespace quarnel::test {

class DatabaseFolder {
 public:
  DatabaseFolder();
  ~DatabaseFolder();
  DatabaseFolder(const DatabaseFolder&) = delete;
  DatabaseFolder& operator=(const DatabaseFolder&) = delete;

  // The full path of name in the folder (nothing is made).
  std::wstring Path(const std::string& name) const;
  // A copy of the template database.
  std::wstring Database(const std::string& name) const;
  // A data link to target through provider.
  std::wstring DataLink(const std::string& name, const std::wstring& target,
                        const std::string& provider = "Microsoft.Jet.OLEDB.4.0") const;
  std::wstring File(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The bytes of a file, empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);

}  // namespace quarnel::test
