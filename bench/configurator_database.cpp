// The configurator's database layer on a database made from the template: data items saved through
// the layer in one transaction scope (IDs reserved ahead, change numbers and the scope's counters),
// beside plain prepared SQLite INSERTs of the same rows in one transaction; 1,000 rows written
// outside any scope (each with its counter); and reading one level of 10,000 data items. Then the
// document above it: opening a database of 100,000 data items under 1,000 folders up to its root
// level, and 10,000 data items inserted as a user's edits are (new object, values, save) in one
// scope, beside the layer's share of the same rows. Last, a search of 100,000 items: on the tree
// loaded beforehand, and on a tree the walk loads from the database.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "configurator/database/TransactionOb.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "platform/kernel/text.h"
#include "tests/support/BuildTree.h"

namespace {

// A folder of its own and a copy of the template in it, removed afterwards.
class CBenchDatabase {
 public:
  CBenchDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("QUARNEL_REGISTRY_DIR", folder_.c_str(), 1);
    path = folder_ + "/Plant.mdb";
    std::filesystem::copy_file(quarnel::test::FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), path);
  }
  ~CBenchDatabase() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string path;

 private:
  std::string folder_;
};

class CBenchDocument : public COPCDocument {
 public:
  explicit CBenchDocument(const std::string& path) {
    GetDBAccess().OpenFileWithDefaultLogin(path);
    CDataAccessBase& ports = Table("Ports");
    Write(ports, {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}});
    Write(Table("Devices"), {{"Name", CComVariant(L"Plc")}, {"ParentID", CComVariant(LONG{1})}});
    items_ = NewRowValues(Table("DataItemsRoot"));
    Table("DataItemsRoot").FindColumn("Name", &name_);
    Table("DataItemsRoot").FindColumn("ParentID", &parent_);
  }
  CDataAccessBase& Table(const char* name) { return *GetDBAccess().GetSchema().FindTable(name); }
  void Write(CDataAccessBase& table, const std::vector<std::pair<const char*, CComVariant>>& values) {
    const CRowValues defaults = NewRowValues(table);
    CRowValues row = defaults;
    for (const auto& [column, value] : values) {
      int position = -1;
      table.FindColumn(column, &position);
      row[position] = value;
    }
    COPCDocument::WriteRow(table, defaults, row, true);
  }
  // One data item of device 1, as an insert of the item's form writes it.
  void WriteDataItem(int number) {
    CRowValues row = items_;
    row[name_] = CComVariant(platform::text::ToWide("Item" + std::to_string(number)).c_str());
    row[parent_] = CComVariant(LONG{1});
    COPCDocument::WriteRow(Table("DataItemsRoot"), items_, row, true);
  }

 private:
  CRowValues items_;
  int name_ = -1;
  int parent_ = -1;
};

constexpr int kScopeRows = 100000;

// Three runs of one iteration each: the median beside the mean, and the best.
void ThreeRuns(benchmark::internal::Benchmark* bench) {
  bench->Iterations(1)->Repetitions(3)->ComputeStatistics(
      "best", [](const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); });
}

void BM_SaveRowsInOneScope(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    CBenchDatabase database;
    CBenchDocument document(database.path);
    state.ResumeTiming();
    {
      CTransactionOb paste(&document, CTransactionOb::kPaste);
      paste.ReserveIDs("DataItemsRoot", rows);
      for (int i = 0; i < rows; ++i) document.WriteDataItem(i);
    }
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SaveRowsInOneScope)->Arg(kScopeRows)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(ThreeRuns);

// The same rows as plain prepared INSERTs in one transaction: the columns the layer writes.
void BM_PlainPreparedInserts(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    CBenchDatabase database;
    { CBenchDocument document(database.path); }
    sqlite3* db = nullptr;
    sqlite3_open(database.path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (?, 1, ?, ?)", -1,
                       &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
      const std::string name = "Item" + std::to_string(i);
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, i + 1);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const std::string counters = "UPDATE IDSequences SET ID = " + std::to_string(rows + 1) +
                                 " WHERE SeqName IN ('DataItemsRoot', '$DataItemsRoot'); COMMIT";
    sqlite3_exec(db, counters.c_str(), nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PlainPreparedInserts)->Arg(kScopeRows)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->Apply(ThreeRuns);

// Rows written one by one outside any scope: each commits by itself, its counter after it.
void BM_SaveRowsOutsideScopes(benchmark::State& state) {
  constexpr int kRows = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    CBenchDatabase database;
    CBenchDocument document(database.path);
    state.ResumeTiming();
    for (int i = 0; i < kRows; ++i) document.WriteDataItem(i);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SaveRowsOutsideScopes)->Unit(benchmark::kMillisecond)->Apply(ThreeRuns);

// A device with 10,000 data items, for the reads below.
class CLevelOf10000Items {
 public:
  CLevelOf10000Items() : document(database.path) {
    CTransactionOb paste(&document, CTransactionOb::kPaste);
    paste.ReserveIDs("DataItemsRoot", 10000);
    for (int i = 0; i < 10000; ++i) document.WriteDataItem(i);
  }
  // Reads the level; each row's values go to the row the callback gives.
  template <class RowFor>
  size_t Read(RowFor rowFor) {
    CDataAccessBase& items = document.Table("DataItemsRoot");
    const CSession& session = document.GetDBAccess().GetSession();
    size_t read = 0;
    for (bool more = items.OpenChildren(session, CComVariant(LONG{1}), CComVariant()); more; more = items.MoveNext())
      items.ReadRowValues(rowFor(read++));
    items.CloseRowset();
    return read;
  }

  CBenchDatabase database;
  CBenchDocument document;
};

// One level read as the document loads a device's children: every row's values kept.
void BM_ReadLevelOf10000Items(benchmark::State& state) {
  CLevelOf10000Items level;
  for (auto _ : state) {
    std::vector<CRowValues> rows(10000);
    if (level.Read([&](size_t i) -> CRowValues& { return rows[i]; }) != 10000) state.SkipWithError("not 10,000 rows");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadLevelOf10000Items)->Unit(benchmark::kMillisecond);

// The same level read into one row: the layer's own cost, without keeping 10,000 value arrays.
void BM_ReadLevelOf10000ItemsIntoOneRow(benchmark::State& state) {
  CLevelOf10000Items level;
  CRowValues row;
  for (auto _ : state) {
    if (level.Read([&](size_t) -> CRowValues& { return row; }) != 10000) state.SkipWithError("not 10,000 rows");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadLevelOf10000ItemsIntoOneRow)->Unit(benchmark::kMillisecond);

// The address space's row of the document's tree, its children read.
CTagLevel* AddressSpaceOf(COPCDocument& document) {
  for (CTagLevel* level : document.GetRoot()->GetChildLevels()) {
    if (level->GetTable()->TableName == "AddressSpaceRoot") return document.LoadSubItems(level) ? level : nullptr;
  }
  return nullptr;
}

// 100,000 data items, 100 in each of 1,000 folders of one device ("Folder1".."Folder1000" with
// "Item0".."Item99"), written with plain SQL.
void WriteLargeDatabase(const std::string& path) {
  { CBenchDocument writer(path); }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* folder = nullptr;
  sqlite3_stmt* item = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (?, 1, ?, ?)", -1, &folder, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO DataItems (ID, ParentID, Name, Sequence) VALUES (?, ?, ?, ?)", -1, &item, nullptr);
  for (int f = 1; f <= 1000; ++f) {
    const std::string name = "Folder" + std::to_string(f);
    sqlite3_bind_int(folder, 1, f);
    sqlite3_bind_text(folder, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(folder, 3, f);
    sqlite3_step(folder);
    sqlite3_reset(folder);
    for (int i = 0; i < 100; ++i) {
      const int id = (f - 1) * 100 + i + 1;
      const std::string itemName = "Item" + std::to_string(i);
      sqlite3_bind_int(item, 1, id);
      sqlite3_bind_int(item, 2, f);
      sqlite3_bind_text(item, 3, itemName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(item, 4, id);
      sqlite3_step(item);
      sqlite3_reset(item);
    }
  }
  sqlite3_finalize(folder);
  sqlite3_finalize(item);
  sqlite3_exec(db, "UPDATE IDSequences SET ID = 1001 WHERE SeqName IN ('Folders', '$Folders');"
                   "UPDATE IDSequences SET ID = 100001 WHERE SeqName IN ('DataItems', '$DataItems'); COMMIT",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Opening a database of 100,000 data items, 100 in each of 1,000 folders of one device, up to the
// root level and the ports below the address space: nothing below them is read.
void BM_OpenLargeDatabaseToItsRootLevel(benchmark::State& state) {
  CBenchDatabase database;
  WriteLargeDatabase(database.path);
  const std::wstring path = platform::text::ToWide(database.path);
  for (auto _ : state) {
    CQuarnelConfiguratorDoc document;
    if (!document.OnOpenDocument(path.c_str())) state.SkipWithError("not opened");
    CTagLevel* addressSpace = AddressSpaceOf(document);
    if (addressSpace == nullptr || addressSpace->GetChildLevels().size() != 1) state.SkipWithError("no port");
    state.PauseTiming();
    document.OnNewDocument();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLargeDatabaseToItsRootLevel)->Unit(benchmark::kMillisecond);

// 10,000 data items of one device inserted as the user's edits are: a new object, its name set
// as text, saved; all in one scope, as a multiply makes them (its IDs reserved ahead).
void BM_InsertItemsThroughTheDocument(benchmark::State& state) {
  constexpr int kItems = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    CBenchDatabase database;
    { CBenchDocument writer(database.path); }
    CQuarnelConfiguratorDoc document;
    document.OnOpenDocument(platform::text::ToWide(database.path).c_str());
    CTagLevel* addressSpace = AddressSpaceOf(document);
    CTagLevel* port = addressSpace != nullptr ? addressSpace->GetChildLevels().at(0) : nullptr;
    CTagLevel* device = port != nullptr && document.LoadSubItems(port) ? port->GetChildLevels().at(0) : nullptr;
    if (device == nullptr) state.SkipWithError("no device");
    state.ResumeTiming();
    {
      CTransactionOb multiply(&document, CTransactionOb::kMultiply);
      multiply.ReserveIDs("DataItemsRoot", kItems);
      for (int i = 0; i < kItems; ++i) {
        CTagItem* item = document.InsertNewItem(device, 203);
        const std::string name = "Item" + std::to_string(i);
        if (item == nullptr || !document.SetItemName(item, name) || !document.SaveItemEdit(item, nullptr, FALSE)) {
          state.SkipWithError("not saved");
          break;
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_InsertItemsThroughTheDocument)->Unit(benchmark::kMillisecond)->Apply(ThreeRuns);

// Search over the large database: the data items' and folders' names, "Item99" found once in each
// of the 1,000 folders.
const SearchKindColumn kSearchNames[] = {{"Name", 1}};
const SearchKindEntry kSearchKinds[] = {{40502, 1, kSearchNames}, {203, 1, kSearchNames}};

CSearchItemList SearchKindsOf(COPCDocument& document) {
  document.SetSearchKinds(kSearchKinds, 2);
  CSearchItemList kinds;
  for (const SearchKindEntry& entry : kSearchKinds) {
    CSearchItem kind;
    kind.objectTypeId = entry.objectTypeId;
    for (CDataAccessBase* table : document.GetDBAccess().GetSchema().Tables) {
      if (static_cast<UINT>(table->ObjectTypeId) == entry.objectTypeId) {
        kind.table = table;
        break;
      }
    }
    document.GetSearchableColumns(kind.table, kind);
    kinds.push_back(kind);
  }
  return kinds;
}

// The tree loaded whole beforehand: the walk and the text comparison alone.
void BM_SearchLoadedTreeOf100000Items(benchmark::State& state) {
  CBenchDatabase database;
  WriteLargeDatabase(database.path);
  CQuarnelConfiguratorDoc document;
  if (!document.OnOpenDocument(platform::text::ToWide(database.path).c_str())) state.SkipWithError("not opened");
  CTagLevel* addressSpace = AddressSpaceOf(document);
  if (addressSpace == nullptr || !document.LoadSubtree(document.GetRoot())) state.SkipWithError("not loaded");
  const CSearchItemList kinds = SearchKindsOf(document);
  for (auto _ : state) {
    CSearchResultList results;
    document.SearchLevels(nullptr, addressSpace, {"Item99"}, results, FALSE, FALSE, &kinds);
    if (results.size() != 1000) state.SkipWithError("not 1,000 results");
  }
  state.SetItemsProcessed(state.iterations() * 101000);
}
BENCHMARK(BM_SearchLoadedTreeOf100000Items)->Unit(benchmark::kMillisecond);

// The same search on a tree read only to its ports: the walk loads every level from the database.
void BM_SearchLoadingTheTreeFromTheDatabase(benchmark::State& state) {
  CBenchDatabase database;
  WriteLargeDatabase(database.path);
  const std::wstring path = platform::text::ToWide(database.path);
  for (auto _ : state) {
    state.PauseTiming();
    CQuarnelConfiguratorDoc document;
    if (!document.OnOpenDocument(path.c_str())) state.SkipWithError("not opened");
    CTagLevel* addressSpace = AddressSpaceOf(document);
    const CSearchItemList kinds = SearchKindsOf(document);
    state.ResumeTiming();
    CSearchResultList results;
    document.SearchLevels(nullptr, addressSpace, {"Item99"}, results, FALSE, FALSE, &kinds);
    if (results.size() != 1000) state.SkipWithError("not 1,000 results");
    state.PauseTiming();
    document.OnNewDocument();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 101000);
}
BENCHMARK(BM_SearchLoadingTheTreeFromTheDatabase)->Unit(benchmark::kMillisecond);

// 10,000 copied data items pasted under another device: the copied bytes read and every item
// inserted as a new object, named, saved, in one scope with its IDs reserved.
void BM_PasteItemsUnderAnotherDevice(benchmark::State& state) {
  constexpr int kItems = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    CBenchDatabase database;
    {
      CBenchDocument writer(database.path);
      writer.Write(writer.Table("Devices"), {{"Name", CComVariant(L"Other")}, {"ParentID", CComVariant(LONG{1})}});
      CTransactionOb scope(&writer, CTransactionOb::kMultiply);
      for (int i = 0; i < kItems; ++i) writer.WriteDataItem(i);
    }
    CQuarnelConfiguratorDoc document;
    document.OnOpenDocument(platform::text::ToWide(database.path).c_str());
    CTagLevel* addressSpace = AddressSpaceOf(document);
    CTagLevel* port = addressSpace != nullptr ? addressSpace->GetChildLevels().at(0) : nullptr;
    if (port == nullptr || !document.LoadSubItems(port) || port->GetChildLevels().size() != 2) {
      state.SkipWithError("no devices");
      break;
    }
    CTagLevel* source = port->GetChildLevels().at(0);
    CTagLevel* target = port->GetChildLevels().at(1);
    document.LoadSubItems(source);
    CDataStorage copied(&document, FALSE, FALSE);
    for (CTagItem* item : source->GetChildItems()) copied.AddItem(item, nullptr);
    const std::vector<BYTE> bytes = copied.Render();
    state.ResumeTiming();
    std::unique_ptr<CDataStorage> storage = CDataStorage::Read(bytes.data(), bytes.size());
    if (storage == nullptr || storage->GetItems().size() != kItems || !document.InsertStorage(*storage, target))
      state.SkipWithError("not pasted");
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PasteItemsUnderAnotherDevice)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
