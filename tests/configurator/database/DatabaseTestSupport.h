#pragma once
// Shared helpers of the configurator's database tests: databases made from the built template in
// a temporary folder, and user services that record what the layer shows and answer as scripted.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "configurator/database/DatabaseUIServices.h"
#include "configurator/database/OLEDBException.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/text.h"
#include "platform/oledb/DataSource.h"
#include "platform/oledb/Session.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/support/BuildTree.h"

namespace quarnel::test {

// A copy of the built template's bytes at path.
inline void CopyTemplateFile(const std::string& path) {
  std::filesystem::copy_file(FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), path,
                             std::filesystem::copy_options::overwrite_existing);
}

// Every row of a query, columns joined by "|", rows ended by ";".
inline std::string Rows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        result += (i > 0 ? "|" : "") + std::string(text != nullptr ? text : "NULL");
      }
      result += ";";
    }
  } else {
    result = std::string("error: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return result;
}

// Another program reading the database: its read transaction, held from construction to End(),
// keeps every other connection's commit waiting and then failing. Meanwhile this process waits
// only a short time for a lock, so that the failure comes at once.
class CHeldReader {
 public:
  explicit CHeldReader(const std::string& path) {
    platform::oledb::SetBusyTimeoutMs(100);
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }
  ~CHeldReader() { End(); }
  CHeldReader(const CHeldReader&) = delete;
  CHeldReader& operator=(const CHeldReader&) = delete;
  void End() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
    platform::oledb::SetBusyTimeoutMs(platform::oledb::kBusyTimeoutMs);
  }

 private:
  sqlite3* db_ = nullptr;
};

inline std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Records every box, file dialog and upgrade confirmation; answers them from scripted queues (a box
// without a scripted answer gets its default button, a dialog or confirmation without one is cancelled).
class CFakeUIServices : public IDatabaseUIServices {
 public:
  struct SBox {
    std::string text;
    UINT type;
  };

  CFakeUIServices() { SetDatabaseUIServices(this); }
  ~CFakeUIServices() { SetDatabaseUIServices(nullptr); }

  int MessageBox(const std::string& text, UINT type) override {
    boxes.push_back({text, type});
    if (answers.empty()) return (type & 0x0F) == MB_YESNO ? IDNO : IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  int ChooseFile(SFileDialogRequest& request) override {
    dialogs.push_back(request);
    if (files.empty()) return IDCANCEL;
    request.path = files.front();
    files.pop_front();
    return IDOK;
  }
  void BeginWaitCursor() override { ++waitCursor; }
  void EndWaitCursor() override { --waitCursor; }
  bool LoadString(UINT, std::string&) override { return false; }
  bool ForceUseMDBTemplateFile() override { return forceTemplateFile; }
  SCompactSettings GetCompactSettings() override { return compact; }
  void SetCompactSettings(const SCompactSettings& settings) override { compact = settings; }
  LCID GetLocaleId() override { return 0x409; }
  std::string GetApplicationName() override { return "QuarnelConfigurator"; }
  bool ConfirmDatabaseUpgrade(const std::string& dataSourceName) override {
    upgradePrompts.push_back(dataSourceName);
    if (upgradeAnswers.empty()) return false;
    const bool answer = upgradeAnswers.front();
    upgradeAnswers.pop_front();
    return answer;
  }

  // The texts of the boxes shown so far, joined by " | ".
  std::string BoxTexts() const {
    std::string joined;
    for (const SBox& box : boxes) joined += (joined.empty() ? "" : " | ") + box.text;
    return joined;
  }

  std::vector<SBox> boxes;
  std::deque<int> answers;
  std::vector<SFileDialogRequest> dialogs;
  std::deque<std::string> files;
  std::vector<std::string> upgradePrompts;
  std::deque<bool> upgradeAnswers;
  int waitCursor = 0;
  bool forceTemplateFile = false;
  SCompactSettings compact;
};

// A data source and session on the file, as the runtime or a plain consumer opens it.
inline HRESULT OpenTestSession(const std::string& path, CDataSource& dataSource, CSession& session,
                               LONG mode = DB_MODE_READWRITE | DB_MODE_SHARE_DENY_NONE) {
  CComVariant values[2] = {CComVariant(platform::text::ToWide(path).c_str()), CComVariant(mode)};
  DBPROP properties[2] = {{DBPROP_INIT_DATASOURCE, 0, 0, {}, values[0]}, {DBPROP_INIT_MODE, 0, 0, {}, values[1]}};
  DBPROPSET set{properties, 2, DBPROPSET_DBINIT};
  const HRESULT hr = dataSource.Open(platform::oledb::kJetProviderName, &set);
  return FAILED(hr) ? hr : session.Open(dataSource);
}

// The exception's message with the provider part.
inline std::string Describe(const COLEDBException& exception) { return exception.GetFullMessage(true); }

}  // namespace quarnel::test
