/*
 * Carries a test from an empty folder to rows read through OLE DB. DatabaseTest creates the
 * database file, adds the schema with plain SQLite and then opens a data source and a session;
 * commands, rowsets and accessors are made from there. Exec and Query both go through MakeCommand,
 * and MoveNext reads with a handle from MakeAccessor. RunDirect and QueryDirect open connections
 * of their own, so they see only what the provider has committed.
 */
#pragma once
// Shared helpers of the database tests: a temporary folder with a small database of our own,
// and short ways to open it, run statements and read rows through the provider's interfaces.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComPtr.h"
#include "platform/com/persist.h"
#include "platform/kernel/text.h"
#include "platform/oledb/DatabaseFile.h"
#include "platform/oledb/ProviderLookup.h"
#include "platform/oledb/oledb.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {

// The schema the tests work on: one table of every kind of column, a deletion table with an
// autonumber and defaults, and Jet default texts for the COLUMNS schema rowset.
inline constexpr const char* kTestSchema =
    "CREATE TABLE Ports (ID INTEGER NOT NULL PRIMARY KEY, ParentID INTEGER, "
    "Name TEXT NOT NULL COLLATE NOCASE DEFAULT 'NewPort' CHECK (length(Name) <= 50 AND Name <> ''), "
    "Sequence INTEGER, Simulate INTEGER NOT NULL DEFAULT 0, Rate REAL, Stamp REAL, Data BLOB);"
    "CREATE TABLE DeletedObjects (Sequence INTEGER PRIMARY KEY AUTOINCREMENT, "
    "TimeStamp REAL DEFAULT (julianday('now','localtime') - 2415018.5), TableID INTEGER NOT NULL, "
    "ID INTEGER NOT NULL);"
    "CREATE TABLE TableIDs (ID INTEGER PRIMARY KEY AUTOINCREMENT, TableName TEXT NOT NULL COLLATE NOCASE);"
    "INSERT INTO QuarnelColumnDefaults VALUES ('Ports', 'Name', '\"NewPort\"'), ('Ports', 'Simulate', 'No'), "
    "('DeletedObjects', 'TimeStamp', 'Now()');";

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string; path_
    // copies the result before that buffer goes.
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-oledb-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code error;
    // The overload with an error_code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, error);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs SQL straight on SQLite: for preparing and checking files beside the provider.
inline void RunDirect(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The message is copied before it is freed and the connection closed before rc is asserted,
  // because a failing ASSERT_EQ returns at once and would skip the clean-up. It leaves only this
  // function; the caller goes on.
  std::string text = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Answers the first column of the first row as text. No row, a NULL and a failed statement all
// give an empty string, so an expected "0" from count(*) cannot be met by a read that failed.
inline std::string QueryDirect(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // Read-only, so a wrong path is not turned into a new empty database.
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
    result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  // The column text belongs to the statement and dies with it, so result has its own copy by now.
  // Finalizing the null statement of a failed prepare does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return result;
}

// A text property; its value is freed with VariantClear.
inline DBPROP TextProperty(DBPROPID id, const std::wstring& text) {
  DBPROP property{};
  property.dwPropertyID = id;
  property.vValue.vt = VT_BSTR;
  property.vValue.bstrVal = SysAllocString(text.c_str());
  return property;
}

// With result given, the caller judges Initialize's answer, as a test of a refused open needs;
// without it anything but S_OK fails the test. The object is returned in both cases.
inline CComPtr<IDBInitialize> OpenDataSource(const std::string& path, LONG mode = DB_MODE_READWRITE,
                                             HRESULT* result = nullptr) {
  CComPtr<IDBInitialize> init;
  EXPECT_EQ(platform::oledb::CreateProvider(platform::oledb::kJetProviderName, IID_IDBInitialize,
                                            reinterpret_cast<void**>(&init)),
            S_OK);
  CComPtr<IDBProperties> properties;
  init.QueryInterface(&properties);
  DBPROP props[2] = {TextProperty(DBPROP_INIT_DATASOURCE, platform::text::ToWide(path)), {}};
  props[1].dwPropertyID = DBPROP_INIT_MODE;
  props[1].vValue.vt = VT_I4;
  props[1].vValue.lVal = mode;
  DBPROPSET set{props, 2, DBPROPSET_DBINIT};
  EXPECT_EQ(properties->SetProperties(1, &set), S_OK);
  // Only the path owns memory, as a BSTR; the mode is a plain VT_I4 and needs no clearing.
  VariantClear(&props[0].vValue);
  const HRESULT hr = init->Initialize();
  if (result != nullptr) {
    *result = hr;
  } else {
    EXPECT_EQ(hr, S_OK);
  }
  return init;
}

inline CComPtr<IDBCreateCommand> OpenSession(IDBInitialize* init) {
  CComPtr<IDBCreateSession> factory;
  CComPtr<IDBCreateCommand> session;
  // A null init gives an empty session without recording a failure here; DatabaseTest::SetUp
  // catches that with its ASSERT_TRUE.
  if (init == nullptr || FAILED(init->QueryInterface(&factory))) return session;
  EXPECT_EQ(factory->CreateSession(nullptr, IID_IDBCreateCommand, reinterpret_cast<IUnknown**>(&session)), S_OK);
  return session;
}

inline CComPtr<ICommandText> MakeCommand(IDBCreateCommand* session, const std::wstring& sql,
                                         REFGUID dialect = DBGUID_DBSQL) {
  CComPtr<ICommandText> command;
  EXPECT_EQ(session->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&command)), S_OK);
  EXPECT_EQ(command->SetCommandText(dialect, sql.c_str()), S_OK);
  return command;
}

// Runs a statement without rows; answers Execute's result.
inline HRESULT Exec(IDBCreateCommand* session, const std::wstring& sql, DBROWCOUNT* affected = nullptr,
                    DBPARAMS* params = nullptr) {
  // The temporary command lives until the end of the whole expression and so outlasts Execute.
  // IID_NULL says that no rowset is wanted, hence the null last argument.
  return MakeCommand(session, sql)->Execute(nullptr, IID_NULL, params, affected, nullptr);
}

inline CComPtr<IRowset> Query(IDBCreateCommand* session, const std::wstring& sql, HRESULT* result = nullptr,
                              DBPARAMS* params = nullptr, REFGUID dialect = DBGUID_DBSQL) {
  CComPtr<IRowset> rowset;
  const HRESULT hr =
      MakeCommand(session, sql, dialect)->Execute(nullptr, IID_IRowset, params, nullptr,
                                                  reinterpret_cast<IUnknown**>(&rowset));
  if (result != nullptr) {
    *result = hr;
  } else {
    EXPECT_EQ(hr, S_OK);
  }
  return rowset;
}

// A binding of the value (and status and length where asked) at the given offsets.
inline DBBINDING Binding(DBORDINAL ordinal, DBTYPE type, DBBYTEOFFSET value, DBLENGTH maxLength = 0,
                         DBBYTEOFFSET status = 0, DBBYTEOFFSET length = 0, DBPARAMIO io = DBPARAMIO_NOTPARAM) {
  DBBINDING binding{};
  binding.iOrdinal = ordinal;
  binding.wType = type;
  binding.obValue = value;
  binding.cbMaxLen = maxLength;
  binding.dwPart = DBPART_VALUE;
  binding.eParamIO = io;
  // Offset 0 means "not asked for", so a status or length cannot sit at the very start of a
  // record, while the value can. Binding(1, DBTYPE_I4, 0, 0, 4) gives DBPART_VALUE | DBPART_STATUS
  // with the status at byte 4.
  if (status != 0) {
    binding.obStatus = status;
    binding.dwPart |= DBPART_STATUS;
  }
  if (length != 0) {
    binding.obLength = length;
    binding.dwPart |= DBPART_LENGTH;
  }
  return binding;
}

// A test of a refused accessor passes the error as expected; the handle starts as
// DB_NULL_HACCESSOR so that it is defined even then.
inline HACCESSOR MakeAccessor(IUnknown* object, const std::vector<DBBINDING>& bindings,
                              DBACCESSORFLAGS flags = DBACCESSOR_ROWDATA, HRESULT expected = S_OK) {
  CComPtr<IAccessor> accessor;
  EXPECT_EQ(object->QueryInterface(&accessor), S_OK);
  HACCESSOR handle = DB_NULL_HACCESSOR;
  EXPECT_EQ(accessor->CreateAccessor(flags, bindings.size(), bindings.data(), 0, &handle, nullptr), expected);
  return handle;
}

// Moves to the next row and reads it into record, the way a consumer's MoveNext does.
inline HRESULT MoveNext(IRowset* rowset, HACCESSOR accessor, void* record) {
  HROW row = DB_NULL_HROW;
  // GetNextRows takes a pointer to the array pointer. As it already points at row, the handle
  // lands there; a null pointer would ask the provider to allocate the array.
  HROW* rows = &row;
  DBCOUNTITEM obtained = 0;
  HRESULT hr = rowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &obtained, &rows);
  // The end of the rows is DB_S_ENDOFROWSET, a success code other than S_OK, so callers must loop
  // on S_OK and not on SUCCEEDED.
  if (hr != S_OK || obtained == 0) return hr;
  hr = rowset->GetData(row, accessor, record);
  // The row is released whether or not GetData worked, and hr still holds GetData's answer.
  rowset->ReleaseRows(1, &row, nullptr, nullptr, nullptr);
  return hr;
}

// The description of the thread's error record, empty when there is none.
inline std::wstring LastErrorDescription() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK) return L"";
  BSTR description = nullptr;
  info->GetDescription(&description);
  // A null BSTR is a legal empty string but no valid argument for std::wstring.
  std::wstring text = description != nullptr ? description : L"";
  SysFreeString(description);
  return text;
}

// A fresh database with the test schema in a temporary folder.
class DatabaseTest : public ::testing::Test {
 protected:
  // The order matters: kTestSchema inserts into QuarnelColumnDefaults without creating it, so
  // Create has to come first, and the provider opens the file once the schema is in.
  void SetUp() override {
    path_ = folder_.File("Quarnel.mdb");
    ASSERT_EQ(platform::oledb::CDatabaseFile::Create(platform::text::ToWide(path_)), S_OK);
    RunDirect(path_, kTestSchema);
    init_ = OpenDataSource(path_);
    session_ = OpenSession(init_);
    ASSERT_TRUE(session_);
  }

  // Members are destroyed in reverse order, so the session and the data source let go of the
  // database before folder_ deletes it.
  TempRegistry registry_;
  TempFolder folder_;
  std::string path_;
  CComPtr<IDBInitialize> init_;
  CComPtr<IDBCreateCommand> session_;
};

}  // namespace quarnel::test
