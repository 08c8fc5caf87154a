// Makes the template configuration database from its script:
//   MakeTemplate <script.sql> <database>
// The database is made beside its final name and renamed into place only when the whole script
// ran, so that a failed build never leaves a half-made template behind.

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/kernel/text.h"
#include "platform/oledb/DatabaseFile.h"

namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "MakeTemplate: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: MakeTemplate <script.sql> <database>");
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) return Fail(std::string("cannot read ") + argv[1]);
  std::ostringstream script;
  script << input.rdbuf();

  const std::filesystem::path target = argv[2];
  const std::filesystem::path making = target.string() + ".making";
  std::error_code error;
  std::filesystem::remove(making, error);
  if (FAILED(platform::oledb::CDatabaseFile::Create(platform::text::ToWide(making.string()))))
    return Fail("cannot create " + making.string());

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(making.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  char* message = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA foreign_keys=ON;", nullptr, nullptr, &message);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, &message);
  const std::string text = message != nullptr ? message : (db != nullptr ? sqlite3_errmsg(db) : "");
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) {
    std::filesystem::remove(making, error);
    return Fail(text);
  }
  std::filesystem::rename(making, target, error);
  if (error) return Fail("cannot rename to " + target.string() + ": " + error.message());
  return 0;
}
