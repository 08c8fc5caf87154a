// Loading the configuration database: a full load of 100,000 data items under 1,000 folders
// (time, and heap bytes per item held after the load), and the periodic check that finds one changed
// row in it and loads that row.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/DatabaseFile.h"
#include "platform/registry/registry.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/configload/QuarnelConfiguration.h"
#include "runtime/modbus/IModbusItemSettings.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/process/OPCSubcomponent.h"
#include "tests/support/BuildTree.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kItemsPerFolder = 100;

// Opens a connection of its own and closes it again, so no handle of the bench stays on the file
// while the configuration loads it. sqlite3_exec takes several statements in one string and stops
// at the first that fails; sqlite3_free accepts the null message of a success.
void Run(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
    std::fprintf(stderr, "%s\n", message != nullptr ? message : "the statements failed");
  sqlite3_free(message);
  sqlite3_close(db);
}

// The database, made once: one port, one device, its folders and their items, each row with its
// change number and the counters past them, as the configurator leaves them.
const std::string& Database() {
  // The lambda runs on the first call only, and later calls return the same path. A caller that
  // must not time this work has to call Database before its loop.
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in the string's own buffer, hence the
    // writable copy.
    folder = mkdtemp(folder.data());
    // Set ahead of the registry calls below, so that the bench's key goes into its temporary
    // folder.
    setenv("QUARNEL_REGISTRY_DIR", folder.c_str(), 1);
    const std::string file = folder + "/Config.mdb";
    const std::string templateFile = quarnel::test::FromBuildFolder(QUARNEL_TEMPLATE_DATABASE);
    // The template brings the tables and the counter rows; the statements below only insert into
    // them and update them.
    platform::oledb::CDatabaseFile::Copy(platform::text::ToWide(templateFile), platform::text::ToWide(file));
    // One transaction spans all the inserts, from this BEGIN to the COMMIT at the end, which
    // spares a commit for each of the thousand folder statements.
    std::string sql =
        "BEGIN;"
        "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'COM1', 1);"
        "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (1, 1, 'PLC', 1);";
    for (int f = 1; f <= kFolders; ++f)
      sql += "INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (" + std::to_string(f) + ", 1, 'Folder" +
             std::to_string(f) + "', " + std::to_string(f) + ");";
    // Counts i from 1 to 100,000 and derives the parent by integer division: items 1 to 100 go to
    // folder 1, item 101 to folder 2. Item 50000 gives 49999 / 100 + 1 = 500, the folder in which
    // BM_IncrementalCheck looks for it.
    sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(kFolders * kItemsPerFolder) +
           ") INSERT INTO DataItems (ID, ParentID, Name, Sequence, StartingAddress) "
           "SELECT i, (i - 1) / " + std::to_string(kItemsPerFolder) + " + 1, 'Item' || i, i, i FROM n;";
    // Each counter ends one past the highest number used: 2 for ports and devices, 1001 for
    // folders, 100001 for data items.
    sql += "UPDATE IDSequences SET ID = 2 WHERE SeqName IN ('$Ports', '$Devices');"
           "UPDATE IDSequences SET ID = " + std::to_string(kFolders + 1) + " WHERE SeqName = '$Folders';"
           "UPDATE IDSequences SET ID = " + std::to_string(kFolders * kItemsPerFolder + 1) +
           " WHERE SeqName = '$DataItems';"
           "COMMIT;";
    Run(file, sql);
    // The check compares the loaded file with the one the component's settings name.
    HKEY key = nullptr;
    // The two names in this path are those CBenchComponent returns as vendor and server name, so
    // they have to be changed together.
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Benchvendor\\Bench Server\\Configuration", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The size of a REG_SZ value includes its terminating null, hence the added 1.
    RegSetValueExA(key, "FileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>(file.size() + 1));
    RegCloseKey(key);
    return file;
  }();
  return path;
}

class CPlainSubcomponent : public COPCSubcomponent {
 public:
  BEGIN_COM_MAP(CPlainSubcomponent)
  COM_INTERFACE_ENTRY(IKeldaSubcomponent)
  END_COM_MAP()
};

// A component with plain subcomponents; never started.
class CBenchComponent : public COPCComponent {
 public:
  std::wstring GetVendorName() override { return L"Benchvendor"; }
  std::wstring GetServerName() override { return L"Bench Server"; }
  HRESULT CreateSubcomponent(DWORD, IKeldaSubcomponent** subcomponent) override {
    return CreateComObject<CPlainSubcomponent>(subcomponent);
  }
};

// Components are made through a module, which they belong to.
class CBenchModule : public COPCModule {
 public:
  HRESULT CreateComponent(DWORD, IKeldaComponent** component) override {
    return CreateComObject<CBenchComponent>(component);
  }
};

// Built on first use and kept until the process ends, so it outlives the components the benchmarks
// make through it.
COPCModule& Module() {
  static CBenchModule module;
  return module;
}

// Owns one component and the configuration attached to it. Construction loads nothing, which lets
// BM_FullLoad time Load alone.
struct SLoaded {
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaConfiguration> configuration;

  SLoaded() {
    Module().CreateComponent(0, &component);
    CQuarnelConfiguration::Create(&configuration);
    configuration->SetComponent(component);
  }
  // Undoes the constructor's link before the members are released, so the configuration no longer
  // refers to the component when the two go.
  ~SLoaded() { configuration->SetComponent(nullptr); }

  HRESULT Load() {
    // Chooses the full load, and has to be set before Load. BM_IncrementalCheck later sets it to
    // TRUE on the same object and calls the same IPersistFile method.
    configuration->SetIncrementalLoad(FALSE);
    CComQIPtr<IPersistFile> file(configuration);
    return file->Load(platform::text::ToWide(Database()).c_str(), 0);
  }
};

void BM_FullLoad(benchmark::State& state) {
  // Builds the file now, so that the first timed pass does not include it.
  Database();
  double bytesPerItem = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    // uordblks counts the heap bytes in use, so its growth up to the end of the load is what the
    // loaded objects hold.
    const size_t before = mallinfo2().uordblks;
    {
      // Created and destroyed while the timer is paused. The inner block frees everything before
      // the next pass takes its starting figure, so one load's memory is not counted in another's.
      SLoaded loaded;
      state.ResumeTiming();
      if (loaded.Load() != S_OK) state.SkipWithError("the load failed");
      state.PauseTiming();
      // Growth of 40,000,000 bytes over 100,000 items would give 400. Each pass overwrites the
      // figure, so the counter shows the last one.
      bytesPerItem = static_cast<double>(mallinfo2().uordblks - before) / (kFolders * kItemsPerFolder);
    }
    state.ResumeTiming();
  }
  state.counters["bytes_per_item"] = bytesPerItem;
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// Per iteration one data item is edited as the configurator edits it (outside the timing), then the
// check runs and loads what it found. The edited item must show its new address afterwards.
void BM_IncrementalCheck(benchmark::State& state) {
  // Loaded once, outside the timing; every iteration then updates this same configuration.
  SLoaded loaded;
  if (loaded.Load() != S_OK) {
    state.SkipWithError("the full load failed");
    return;
  }
  CComPtr<IKeldaAddressSpace> space;
  loaded.configuration->GetAddressSpace(&space);
  CComQIPtr<IKeldaMemoryAS> memory(space);
  long address = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // Runs from 2 to 60000 and wraps to 1, so each edit differs from the one before and still fits
    // the WORD it is read back into.
    address = address % 60000 + 1;
    // The row takes the counter's present value and only then does the counter move on: the first
    // edit gets 100001 and leaves 100002. Swapping the two updates would give the row a number the
    // counter has not passed. The transaction makes both visible to the check together.
    Run(Database(), "BEGIN; UPDATE DataItems SET StartingAddress = " + std::to_string(address) +
                        ", Sequence = (SELECT ID FROM IDSequences WHERE SeqName = '$DataItems') WHERE ID = 50000;"
                        "UPDATE IDSequences SET ID = ID + 1 WHERE SeqName = '$DataItems'; COMMIT;");
    state.ResumeTiming();
    DWORD answer = 0;
    const HRESULT checked = loaded.configuration->CheckForUpdate(&answer);
    if (checked != S_OK || answer != 1) {
      const std::string why = "the check answered " + std::to_string(answer) + ", hr " + std::to_string(checked);
      state.SkipWithError(why.c_str());
      break;
    }
    // Without this the object would still be set to the full load that SLoaded::Load chose, and
    // the timing would cover all the rows again.
    loaded.configuration->SetIncrementalLoad(TRUE);
    CComQIPtr<IPersistFile> file(loaded.configuration);
    if (file->Load(platform::text::ToWide(Database()).c_str(), 0) != S_OK) {
      state.SkipWithError("the incremental load failed");
      break;
    }
    state.PauseTiming();
    CComPtr<IKeldaMemoryLeaf> leaf;
    WORD loadedAddress = 0;
    if (memory) memory->FindLeaf(L"COM1.PLC.Folder500.Item50000", &leaf);
    CComQIPtr<IQuarnelDataItem> item(leaf);
    // A leaf that was not found leaves item null as well, so the first test covers both a missing
    // item and one without the interface.
    if (!item || FAILED(item->GetStartingAddress(&loadedAddress)) || loadedAddress != address) {
      state.SkipWithError("the changed row was not loaded");
      break;
    }
    // The next iteration opens with PauseTiming, which expects a running timer.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_IncrementalCheck)->Unit(benchmark::kMillisecond);

}  // namespace
