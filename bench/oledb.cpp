// The database engine against plain SQLite doing the same work in the same run: 100,000 rows of
// a 37-column table (the data items' shape) inserted through a parameterised command in one
// transaction, and read back by ordinal binding into a fixed record.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/text.h"
#include "platform/oledb/DatabaseFile.h"
#include "platform/oledb/ProviderLookup.h"
#include "platform/oledb/oledb.h"

namespace {

// Times four runs over one table: insert through an OLE DB command, insert through the SQLite C
// API, read through a rowset accessor, and read through SQLite column calls. A shape string sets
// every column's kind, and from it come the record layout, the accessor bindings, the SQL and the
// row values. Both insert paths take their rows from the same filling function, so its cost falls
// equally on each. Both read paths share one database, filled on first use, and abort when the row
// count is wrong, so a run that stopped early reports no time.
constexpr int kRows = 100000;

// The columns: I integer, B yes/no, N text of 50 characters, T text of 255.
constexpr char kShape[] = "IINIBBIBIIBNBINNNNNIIBNNNNIIBIIIIBNII";
// sizeof counts the terminating zero, hence the minus one. The loops below use a literal 37 for
// the column count, so a change to the shape must change them too.
static_assert(sizeof kShape - 1 == 37);

// Bytes a column takes in the record; texts are sized for UTF-8 with their terminator.
size_t ValueBytes(char kind) {
  // UTF-8 needs up to 4 bytes a character: 50 * 4 + 1 = 201 and 255 * 4 + 1 = 1021.
  switch (kind) {
    case 'N': return 201;
    case 'T': return 1021;
    case 'B': return sizeof(VARIANT_BOOL);
    default: return sizeof(LONG);
  }
}

// A record of the 37 values, each followed by its length and status.
struct Layout {
  // Byte offsets into the record, indexed by zero-based column; size ends as the length of the
  // whole record.
  std::vector<size_t> value, length, status;
  size_t size = 0;
  Layout() {
    for (const char* kind = kShape; *kind != '\0'; ++kind) {
      value.push_back(size);
      // Rounds up to a multiple of 8 so the length that follows is aligned: a 4-byte integer takes
      // 8 bytes, a 201-byte text takes 208.
      size += (ValueBytes(*kind) + 7) / 8 * 8;
      length.push_back(size);
      size += sizeof(DBLENGTH);
      status.push_back(size);
      // The status gets a full 8-byte slot, which keeps the next column's value on an 8-byte
      // boundary.
      size += 8;
    }
  }
};

// Built on the first call and shared from then on, so the bindings and the code that fills or
// reads records agree on the offsets.
const Layout& TheLayout() {
  static const Layout layout;
  return layout;
}

// Describes the record to an accessor, one binding a column. The same offsets serve both
// directions: with parameters true the bindings feed a command's input parameters, with false they
// receive a rowset's columns.
std::vector<DBBINDING> Bindings(bool parameters) {
  std::vector<DBBINDING> bindings;
  const Layout& layout = TheLayout();
  for (size_t i = 0; i < 37; ++i) {
    DBBINDING binding{};
    // OLE DB ordinals for columns and parameters start at 1, as column 0 is the bookmark.
    binding.iOrdinal = i + 1;
    binding.obValue = layout.value[i];
    binding.obLength = layout.length[i];
    binding.obStatus = layout.status[i];
    // A length is bound for texts only; integers and flags have a fixed size given by their type.
    binding.dwPart = DBPART_VALUE | DBPART_STATUS | (kShape[i] == 'N' || kShape[i] == 'T' ? DBPART{DBPART_LENGTH} : DBPART{0});
    binding.eParamIO = parameters ? DBPARAMIO_INPUT : DBPARAMIO_NOTPARAM;
    // For DBTYPE_STR this limit includes the terminator, as ValueBytes does.
    binding.cbMaxLen = ValueBytes(kShape[i]);
    binding.wType = kShape[i] == 'B' ? DBTYPE_BOOL : kShape[i] == 'I' ? DBTYPE_I4 : DBTYPE_STR;
    bindings.push_back(binding);
  }
  return bindings;
}

// Fills the record with row n's values.
void FillRecord(std::vector<BYTE>& record, int n) {
  // Values depend only on row and column, so each run writes the same data. The record is reused
  // from row to row: a longer text from an earlier row may leave bytes behind the terminator, but
  // the stored length excludes them.
  const Layout& layout = TheLayout();
  for (size_t i = 0; i < 37; ++i) {
    BYTE* value = record.data() + layout.value[i];
    DBLENGTH length = 0;
    switch (kShape[i]) {
      case 'I': {
        // Row 2, column 3 gives 2 * 37 + 3 = 77. Column 0 gives 0, 37, 74 and so on, so the
        // primary key never repeats, and the largest value, 3,699,999, fits a LONG.
        const LONG number = n * 37 + static_cast<LONG>(i);
        std::memcpy(value, &number, sizeof number);
        break;
      }
      case 'B': {
        const VARIANT_BOOL flag = (n + i) % 2 ? VARIANT_TRUE : 0;
        std::memcpy(value, &flag, sizeof flag);
        break;
      }
      default:
        // snprintf returns the count without the terminator: row 5, column 2 is "Item 5/2" with
        // length 8.
        length = static_cast<DBLENGTH>(
            std::snprintf(reinterpret_cast<char*>(value), ValueBytes(kShape[i]), "%s %d/%zu",
                          kShape[i] == 'N' ? "Item" : "A longer description text of the item", n, i));
        break;
    }
    std::memcpy(record.data() + layout.length[i], &length, sizeof length);
    const DBSTATUS ok = DBSTATUS_S_OK;
    std::memcpy(record.data() + layout.status[i], &ok, sizeof ok);
  }
}

// C0 becomes INTEGER PRIMARY KEY, which SQLite uses as the row id, so reading in C0 order follows
// the table itself and needs no sort.
std::string CreateTableSql() {
  std::string sql = "CREATE TABLE DataItems (";
  for (size_t i = 0; i < 37; ++i) {
    if (i != 0) sql += ", ";
    sql += "C" + std::to_string(i) + (kShape[i] == 'I' || kShape[i] == 'B' ? " INTEGER" : " TEXT");
    if (i == 0) sql += " PRIMARY KEY";
  }
  return sql + ")";
}

std::string InsertSql() {
  std::string sql = "INSERT INTO DataItems VALUES (";
  for (size_t i = 0; i < 37; ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ")";
}

// Owns a temporary folder holding one database file, and deletes both when destroyed.
class BenchDatabase {
 public:
  BenchDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
    // only after the call succeeds.
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~BenchDatabase() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // A new empty database with the table; the previous one is removed.
  std::string Fresh() {
    std::error_code ignored;
    std::filesystem::remove(Path(), ignored);
    platform::oledb::CDatabaseFile::Create(platform::text::ToWide(Path()));
    sqlite3* db = nullptr;
    sqlite3_open(Path().c_str(), &db);
    // The table is created through SQLite for both insert paths, so they start from the same
    // schema. The connection is closed before the path is handed out.
    sqlite3_exec(db, CreateTableSql().c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return Path();
  }
  std::string Path() const { return folder_ + "/Bench.mdb"; }

 private:
  std::string folder_;
};

// The order matters: the data source property is set before Initialize, and a session is created
// only from an initialized data source.
CComPtr<IDBCreateCommand> OpenSession(const std::string& path) {
  CComPtr<IDBInitialize> init;
  platform::oledb::CreateProvider(platform::oledb::kJetProviderName, IID_IDBInitialize,
                                  reinterpret_cast<void**>(&init));
  CComPtr<IDBProperties> properties;
  init.QueryInterface(&properties);
  DBPROP prop{};
  prop.dwPropertyID = DBPROP_INIT_DATASOURCE;
  prop.vValue.vt = VT_BSTR;
  prop.vValue.bstrVal = SysAllocString(platform::text::ToWide(path).c_str());
  DBPROPSET set{&prop, 1, DBPROPSET_DBINIT};
  properties->SetProperties(1, &set);
  // Frees the BSTR allocated above, which the variant owns.
  VariantClear(&prop.vValue);
  init->Initialize();
  CComPtr<IDBCreateSession> factory;
  init.QueryInterface(&factory);
  CComPtr<IDBCreateCommand> session;
  factory->CreateSession(nullptr, IID_IDBCreateCommand, reinterpret_cast<IUnknown**>(&session));
  return session;
}

void InsertThroughCommand(const std::string& path) {
  CComPtr<IDBCreateCommand> session = OpenSession(path);
  CComPtr<ITransactionLocal> transaction;
  session.QueryInterface(&transaction);
  // One transaction spans all the rows; without it each insert would commit by itself and the
  // commits would dominate the time.
  transaction->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr);
  CComPtr<ICommandText> command;
  session->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&command));
  command->SetCommandText(DBGUID_DBSQL, platform::text::ToWide(InsertSql()).c_str());
  CComPtr<IAccessor> accessor;
  command.QueryInterface(&accessor);
  const auto bindings = Bindings(true);
  std::vector<BYTE> record(TheLayout().size);
  // Points at the record's storage, so the vector must not be resized while the loop runs.
  // CreateAccessor fills in the handle, which Execute needs.
  DBPARAMS params{record.data(), 1, DB_NULL_HACCESSOR};
  accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, bindings.size(), bindings.data(), 0, &params.hAccessor, nullptr);
  for (int n = 0; n < kRows; ++n) {
    FillRecord(record, n);
    // IID_NULL asks for no rowset, as an insert returns none.
    if (FAILED(command->Execute(nullptr, IID_NULL, &params, nullptr, nullptr))) std::abort();
  }
  transaction->Commit(FALSE, XACTTC_SYNC, 0);
}

// The same rows in a single transaction, with one prepared statement reused for all of them.
void InsertPlain(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, InsertSql().c_str(), -1, &statement, nullptr);
  std::vector<BYTE> record(TheLayout().size);
  const Layout& layout = TheLayout();
  for (int n = 0; n < kRows; ++n) {
    FillRecord(record, n);
    for (size_t i = 0; i < 37; ++i) {
      const BYTE* value = record.data() + layout.value[i];
      if (kShape[i] == 'I') {
        LONG number;
        std::memcpy(&number, value, sizeof number);
        sqlite3_bind_int(statement, static_cast<int>(i + 1), number);
      } else if (kShape[i] == 'B') {
        VARIANT_BOOL flag;
        std::memcpy(&flag, value, sizeof flag);
        sqlite3_bind_int(statement, static_cast<int>(i + 1), flag);
      } else {
        DBLENGTH length;
        std::memcpy(&length, record.data() + layout.length[i], sizeof length);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, since the record is
        // overwritten for the next row.
        sqlite3_bind_text(statement, static_cast<int>(i + 1), reinterpret_cast<const char*>(value),
                          static_cast<int>(length), SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
    // A stepped statement must be reset before new values can be bound to it.
    sqlite3_reset(statement);
  }
  // Finalized before the close, because sqlite3_close refuses a connection that still has open
  // statements.
  sqlite3_finalize(statement);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Each iteration inserts every row into a new, empty database.
void RunInserts(benchmark::State& state, void (*insert)(const std::string& path)) {
  BenchDatabase database;
  for (auto _ : state) {
    // Creating the file and table is not timed. Opening the connection, preparing, inserting and
    // committing are, for both paths.
    state.PauseTiming();
    const std::string path = database.Fresh();
    state.ResumeTiming();
    insert(path);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertThroughCommand(benchmark::State& state) { RunInserts(state, InsertThroughCommand); }
void BM_InsertPlainSQLite(benchmark::State& state) { RunInserts(state, InsertPlain); }

// The filled database the read benchmarks share.
const std::string& FilledDatabase() {
  // The database object is constructed before the path and outlives it, so its folder stays until
  // the program exits. Both callers ask for it before their timed loop, which keeps the filling
  // out of the measurement.
  static BenchDatabase database;
  static const std::string path = [] {
    const std::string fresh = database.Fresh();
    InsertPlain(fresh);
    return fresh;
  }();
  return path;
}

void BM_ReadThroughAccessor(benchmark::State& state) {
  CComPtr<IDBCreateCommand> session = OpenSession(FilledDatabase());
  const auto bindings = Bindings(false);
  std::vector<BYTE> record(TheLayout().size);
  for (auto _ : state) {
    CComPtr<ICommandText> command;
    session->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&command));
    command->SetCommandText(DBGUID_DEFAULT, L"SELECT * FROM [DataItems] ORDER BY [DataItems].[C0]");
    CComPtr<IRowset> rowset;
    command->Execute(nullptr, IID_IRowset, nullptr, nullptr, reinterpret_cast<IUnknown**>(&rowset));
    CComPtr<IAccessor> accessor;
    rowset.QueryInterface(&accessor);
    HACCESSOR handle = DB_NULL_HACCESSOR;
    // The accessor belongs to this iteration's rowset, so it is created again for each query.
    accessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &handle, nullptr);
    int rows = 0;
    HROW row = DB_NULL_HROW;
    // Passing the address of an existing handle makes GetNextRows write there instead of
    // allocating an array for the caller to free.
    HROW* rowHandles = &row;
    DBCOUNTITEM obtained = 0;
    // One row is asked for at a time; at the end the call returns a success code other than S_OK,
    // which stops the loop.
    while (rowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &obtained, &rowHandles) == S_OK) {
      std::memset(record.data(), 0, record.size());
      rowset->GetData(row, handle, record.data());
      // The handle is released before the next fetch, as a rowset may refuse to move on while rows
      // are still held.
      rowset->ReleaseRows(1, &row, nullptr, nullptr, nullptr);
      ++rows;
    }
    if (rows != kRows) std::abort();
    benchmark::DoNotOptimize(record.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ReadPlainSQLite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(FilledDatabase().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  std::vector<BYTE> record(TheLayout().size);
  const Layout& layout = TheLayout();
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    // Prepared in each iteration, to match the command that the accessor benchmark creates and
    // executes each time.
    sqlite3_prepare_v2(db, "SELECT * FROM [DataItems] ORDER BY [DataItems].[C0]", -1, &statement, nullptr);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // Clearing also terminates the texts, as only their bytes are copied below.
      std::memset(record.data(), 0, record.size());
      for (int i = 0; i < 37; ++i) {
        BYTE* value = record.data() + layout.value[i];
        if (kShape[i] == 'I') {
          const LONG number = sqlite3_column_int(statement, i);
          std::memcpy(value, &number, sizeof number);
        } else if (kShape[i] == 'B') {
          const VARIANT_BOOL flag = sqlite3_column_int(statement, i) ? VARIANT_TRUE : 0;
          std::memcpy(value, &flag, sizeof flag);
        } else {
          const auto* text = sqlite3_column_text(statement, i);
          // Asked for after sqlite3_column_text, so the size is that of the UTF-8 form. The cap
          // leaves room for the terminator: at most 200 bytes in a 201-byte column.
          const size_t length = std::min<size_t>(sqlite3_column_bytes(statement, i), ValueBytes(kShape[i]) - 1);
          std::memcpy(value, text, length);
        }
      }
      ++rows;
    }
    sqlite3_finalize(statement);
    if (rows != kRows) std::abort();
    benchmark::DoNotOptimize(record.data());
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Inserts run a fixed three times, 300,000 rows in all, while the library picks the iteration
// count for the reads.
BENCHMARK(BM_InsertThroughCommand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertPlainSQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadThroughAccessor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlainSQLite)->Unit(benchmark::kMillisecond);

}  // namespace
