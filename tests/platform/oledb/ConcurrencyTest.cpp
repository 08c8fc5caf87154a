// Readers and a writer on one database at once, the runtime's reads beside the configurator's
// writes: a reader never sees part of a transaction, and a writer that finds the file locked
// waits the busy time-out and then fails with an error record.

#include <atomic>
#include <cstddef>
#include <thread>

#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

constexpr LONG kBatches = 40;
constexpr LONG kRowsPerBatch = 10;

struct Row {
  LONG id;
  char name[32];
  double rate;
};

// Inserts one batch of rows in one transaction: row n is named "Row<n>" with rate 2n.
HRESULT WriteBatch(IDBCreateCommand* session, LONG batch) {
  CComPtr<ITransactionLocal> transaction;
  session->QueryInterface(&transaction);
  HRESULT hr = transaction->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  CComPtr<ICommandText> command = MakeCommand(session, L"INSERT INTO Ports (ID, Name, Rate) VALUES (?, ?, ?)");
  DBPARAMS params{nullptr, 1,
                  MakeAccessor(command,
                               {Binding(1, DBTYPE_I4, offsetof(Row, id), 0, 0, 0, DBPARAMIO_INPUT),
                                Binding(2, DBTYPE_STR, offsetof(Row, name), sizeof(Row::name), 0, 0, DBPARAMIO_INPUT),
                                Binding(3, DBTYPE_R8, offsetof(Row, rate), 0, 0, 0, DBPARAMIO_INPUT)},
                               DBACCESSOR_PARAMETERDATA)};
  for (LONG i = 0; i < kRowsPerBatch && SUCCEEDED(hr); ++i) {
    Row row{};
    row.id = batch * kRowsPerBatch + i;
    snprintf(row.name, sizeof row.name, "Row%d", static_cast<int>(row.id));
    row.rate = 2.0 * row.id;
    params.pData = &row;
    hr = command->Execute(nullptr, IID_NULL, &params, nullptr, nullptr);
  }
  const HRESULT end = SUCCEEDED(hr) ? transaction->Commit(FALSE, XACTTC_SYNC, 0) : transaction->Abort(nullptr, FALSE, FALSE);
  return FAILED(hr) ? hr : end;
}

// Reads every row and checks that each is whole and that only whole batches are there;
// answers the number of rows, -1 when the read failed or found a fault.
LONG ReadAndCheck(IDBCreateCommand* session) {
  HRESULT hr = S_OK;
  CComPtr<IRowset> rowset = Query(session, L"SELECT ID, Name, Rate FROM Ports ORDER BY ID", &hr);
  if (FAILED(hr)) return -1;
  const HACCESSOR accessor = MakeAccessor(rowset, {Binding(1, DBTYPE_I4, offsetof(Row, id)),
                                                   Binding(2, DBTYPE_STR, offsetof(Row, name), sizeof(Row::name)),
                                                   Binding(3, DBTYPE_R8, offsetof(Row, rate))});
  LONG count = 0;
  Row row{};
  while ((hr = MoveNext(rowset, accessor, &row)) == S_OK) {
    if (row.id != count || std::string(row.name) != "Row" + std::to_string(count) || row.rate != 2.0 * count)
      return -1;
    ++count;
  }
  return hr == DB_S_ENDOFROWSET && count % kRowsPerBatch == 0 ? count : -1;
}

class ConcurrencyTest : public DatabaseTest {};

TEST_F(ConcurrencyTest, ReadersNeverSeePartOfATransaction) {
  std::atomic<bool> writerDone{false};
  std::atomic<HRESULT> writerResult{S_OK};
  // The readers share one read-only session, as the runtime's threads share its objects.
  CComPtr<IDBInitialize> readSource = OpenDataSource(path_, DB_MODE_READ);
  CComPtr<IDBCreateCommand> readSession = OpenSession(readSource);
  std::thread writer([&] {
    for (LONG batch = 0; batch < kBatches && SUCCEEDED(writerResult.load()); ++batch)
      writerResult = WriteBatch(session_, batch);
    writerDone = true;
  });
  std::atomic<int> faults{0};
  auto reader = [&] {
    LONG last = 0;
    for (;;) {
      const bool finalRead = writerDone.load();
      const LONG count = ReadAndCheck(readSession);
      if (count < last) ++faults;  // includes -1: a failed or faulty read
      last = count;
      if (finalRead) break;
    }
    if (last != kBatches * kRowsPerBatch) ++faults;
  };
  std::thread first(reader);
  std::thread second(reader);
  writer.join();
  first.join();
  second.join();
  EXPECT_EQ(writerResult.load(), S_OK);
  EXPECT_EQ(faults.load(), 0);
}

TEST_F(ConcurrencyTest, AWriterWaitsTheBusyTimeOutThenFails) {
  CComPtr<ITransactionLocal> holder;
  ASSERT_EQ(session_.QueryInterface(&holder), S_OK);
  ASSERT_EQ(holder->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr), S_OK);
  ASSERT_EQ(Exec(session_, L"INSERT INTO Ports (ID, Name) VALUES (1, 'A')"), S_OK);

  // A reader still reads the last committed state meanwhile.
  CComPtr<IDBCreateCommand> reader = OpenSession(OpenDataSource(path_, DB_MODE_READ));
  EXPECT_EQ(ReadAndCheck(reader), 0);

  CComPtr<IDBCreateCommand> other = OpenSession(OpenDataSource(path_));
  CComPtr<ITransactionLocal> waiting;
  ASSERT_EQ(other.QueryInterface(&waiting), S_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waiting->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr), E_FAIL);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(platform::oledb::kBusyTimeoutMs));
  EXPECT_NE(LastErrorDescription().find(L"database is locked"), std::wstring::npos);

  ASSERT_EQ(holder->Commit(FALSE, XACTTC_SYNC, 0), S_OK);
  EXPECT_EQ(waiting->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(waiting->Abort(nullptr, FALSE, FALSE), S_OK);
}

}  // namespace
}  // namespace quarnel::test
