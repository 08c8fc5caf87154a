// A writer process and a reader process on one file: the reader never sees part of a
// transaction, and killing the writer in the middle of its work loses no committed row.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

constexpr LONG kRowsPerBatch = 10;

struct Row {
  LONG id;
  char name[32];
};

class CrossProcessTest : public DatabaseTest {
 protected:
  // The writer: batches of rows, each in one transaction, forever; after each commit it reports
  // the batch's number on the pipe.
  [[noreturn]] void RunWriter(int report) {
    CComPtr<IDBCreateCommand> session = OpenSession(OpenDataSource(path_));
    CComPtr<ITransactionLocal> transaction;
    if (!session || FAILED(session.QueryInterface(&transaction))) _exit(1);
    CComPtr<ICommandText> command = MakeCommand(session, L"INSERT INTO Ports (ID, Name) VALUES (?, ?)");
    DBPARAMS params{nullptr, 1,
                    MakeAccessor(command,
                                 {Binding(1, DBTYPE_I4, offsetof(Row, id), 0, 0, 0, DBPARAMIO_INPUT),
                                  Binding(2, DBTYPE_STR, offsetof(Row, name), sizeof(Row::name), 0, 0, DBPARAMIO_INPUT)},
                                 DBACCESSOR_PARAMETERDATA)};
    for (LONG batch = 0;; ++batch) {
      if (FAILED(transaction->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr))) _exit(2);
      for (LONG i = 0; i < kRowsPerBatch; ++i) {
        Row row{batch * kRowsPerBatch + i, {}};
        snprintf(row.name, sizeof row.name, "Row%d", static_cast<int>(row.id));
        params.pData = &row;
        if (FAILED(command->Execute(nullptr, IID_NULL, &params, nullptr, nullptr))) _exit(3);
      }
      if (FAILED(transaction->Commit(FALSE, XACTTC_SYNC, 0))) _exit(4);
      if (write(report, &batch, sizeof batch) != sizeof batch) _exit(5);
    }
  }

  // Rows read through a read-only session, checked whole; -1 on a failed or faulty read.
  LONG ReadAndCheck(IDBCreateCommand* session) {
    HRESULT hr = S_OK;
    CComPtr<IRowset> rowset = Query(session, L"SELECT ID, Name FROM Ports ORDER BY ID", &hr);
    if (FAILED(hr)) return -1;
    const HACCESSOR accessor = MakeAccessor(rowset, {Binding(1, DBTYPE_I4, offsetof(Row, id)),
                                                     Binding(2, DBTYPE_STR, offsetof(Row, name), sizeof(Row::name))});
    LONG count = 0;
    Row row{};
    while ((hr = MoveNext(rowset, accessor, &row)) == S_OK) {
      if (row.id != count || std::string(row.name) != "Row" + std::to_string(count)) return -1;
      ++count;
    }
    return hr == DB_S_ENDOFROWSET && count % kRowsPerBatch == 0 ? count : -1;
  }
};

TEST_F(CrossProcessTest, KillingTheWriterLosesNoCommittedRow) {
  session_.Release();
  init_.Release();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(pipeEnds[0]);
    RunWriter(pipeEnds[1]);
  }
  close(pipeEnds[1]);

  CComPtr<IDBCreateCommand> reader = OpenSession(OpenDataSource(path_, DB_MODE_READ));
  LONG reported = -1;
  LONG lastCount = 0;
  // Each read runs while the writer goes on; each round waits for one more commit.
  while (reported < 30) {
    const LONG count = ReadAndCheck(reader);
    ASSERT_GE(count, lastCount) << "a read failed, found a half batch or lost rows";
    lastCount = count;
    ASSERT_EQ(read(pipeEnds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
  }
  kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
  LONG more = 0;
  while (read(pipeEnds[0], &more, sizeof more) == static_cast<ssize_t>(sizeof more)) reported = more;
  close(pipeEnds[0]);

  // The reader rolls back what the killed writer left half done and sees every committed batch.
  const LONG count = ReadAndCheck(reader);
  EXPECT_GE(count, (reported + 1) * kRowsPerBatch);
  EXPECT_LE(count, (reported + 2) * kRowsPerBatch);  // at most one batch committed but not reported
  reader.Release();
  EXPECT_EQ(QueryDirect(path_, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace quarnel::test
