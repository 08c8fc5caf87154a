// Error records: what a failed call leaves on its thread, read the way the configurator reads it.

#include <thread>

#include "platform/com/errorinfo.h"

#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

// Makes statements fail through the provider and follows the error object from the calling thread
// down to its text. The first test walks the full chain, from ISupportErrorInfo over IErrorRecords
// to the one record's source and description; the second takes the short way through
// LastErrorDescription and checks when and where an error can be seen. Both need the session that
// DatabaseTest opens on a fresh file.
class ErrorRecordsTest : public DatabaseTest {};

TEST_F(ErrorRecordsTest, AFailedCallLeavesSQLitesMessageAndCode) {
  // TableID is NOT NULL and has no default, so leaving it out must fail; TimeStamp may be missing
  // because its default fills it.
  CComPtr<ICommandText> command = MakeCommand(session_, L"INSERT INTO DeletedObjects (ID) VALUES (1)");
  ASSERT_EQ(command->Execute(nullptr, IID_NULL, nullptr, nullptr, nullptr), DB_E_INTEGRITYVIOLATION);

  CComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(command.QueryInterface(&support), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICommand), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IRowset), S_FALSE);

  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  CComPtr<IErrorRecords> records;
  ASSERT_EQ(info.QueryInterface(&records), S_OK);
  ULONG count = 0;
  ASSERT_EQ(records->GetRecordCount(&count), S_OK);
  ASSERT_EQ(count, 1u);
  ERRORINFO basic{};
  ASSERT_EQ(records->GetBasicErrorInfo(0, &basic), S_OK);
  EXPECT_EQ(basic.hrError, DB_E_INTEGRITYVIOLATION);
  EXPECT_EQ(basic.iid, IID_ICommand);
  // The minor code is SQLite's extended result code, 1299, and not the plain SQLITE_CONSTRAINT,
  // 19, which could not tell NOT NULL from other constraints.
  EXPECT_EQ(basic.dwMinor, static_cast<DWORD>(SQLITE_CONSTRAINT_NOTNULL));

  CComPtr<IErrorInfo> record;
  ASSERT_EQ(records->GetErrorInfo(0, 1033, &record), S_OK);
  BSTR source = nullptr;
  BSTR description = nullptr;
  record->GetSource(&source);
  record->GetDescription(&description);
  EXPECT_STREQ(source, L"SQLite");
  const std::wstring text = description;
  EXPECT_NE(text.find(L"NOT NULL constraint failed: DeletedObjects.TableID"), std::wstring::npos) << text;
  EXPECT_NE(text.find(std::to_wstring(SQLITE_CONSTRAINT_NOTNULL)), std::wstring::npos) << text;
  SysFreeString(source);
  SysFreeString(description);
  EXPECT_EQ(records->GetErrorInfo(1, 1033, &record), DB_E_BADRECORDNUM);

  // Reading the error object takes it off the thread.
  CComPtr<IErrorInfo> again;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
  EXPECT_FALSE(again);
}

TEST_F(ErrorRecordsTest, RecordsBelongToTheLastCallOfTheirThread) {
  ASSERT_EQ(Exec(session_, L"SELECT * FROM NoSuchTable"), DB_E_ERRORSINCOMMAND);
  ASSERT_EQ(Exec(session_, L"SELECT 1"), S_OK);
  EXPECT_EQ(LastErrorDescription(), L"");  // a successful call clears the previous failure

  ASSERT_EQ(Exec(session_, L"SELECT * FROM NoSuchTable"), DB_E_ERRORSINCOMMAND);
  std::wstring otherThread = L"unset";
  // join() ends the thread before its answer is read. Its empty look-up must not disturb this
  // thread's record, which is still found two lines below.
  std::thread([&] { otherThread = LastErrorDescription(); }).join();
  EXPECT_EQ(otherThread, L"");
  EXPECT_NE(LastErrorDescription().find(L"no such table: NoSuchTable"), std::wstring::npos);
}

}  // namespace
}  // namespace quarnel::test
