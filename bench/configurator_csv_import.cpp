// The CSV import of the configurator on databases made from the template: 100,000 data items under
// 1,000 folders imported into a new database from the per-kind file and from the all-objects file
// of the same configuration, beside the document inserting the same items directly. Each reports its
// peak resident memory while it ran (the peak reset before it), and the memory before and after it.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/ConfiguratorBenchDocument.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/document/DocumentStrings.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/exchange/ExchangeUI.h"
#include "tests/support/BuildTree.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kItems = 100000;

// The benchmarks' folder, removed with everything in it when the program ends.
class CBenchFolder {
 public:
  CBenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
    setenv("QUARNEL_REGISTRY_DIR", m_path.c_str(), 1);
  }
  ~CBenchFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

std::string Folder() {
  static const CBenchFolder folder;
  return folder.Path();
}

// The file dialog answers with the benchmark's file; the options insert and update.
class CBenchExchangeUI : public IExchangeUI {
 public:
  BOOL ChooseFile(const SExchangeFileRequest&, std::string& path) override {
    path = file;
    return TRUE;
  }
  SCsvOptions GetCsvOptions() override {
    SCsvOptions options;
    options.InsertNewItems = options.UpdateExistingItems = options.InsertMissingParentItems = TRUE;
    options.DelimiterType = 1;
    return options;
  }
  std::string file;
};

CBenchExchangeUI& UI() {
  static CBenchExchangeUI ui;
  static const bool installed = [] {
    AddDocumentStrings();
    AddExchangeStrings();
    SetExchangeUI(&ui);
    return true;
  }();
  (void)installed;
  return ui;
}

// A copy of the template with port Line, device Plc and the folders F1 ... F1000 below it, and,
// unless empty, the data items spread evenly over the folders, written as rows.
class CBenchDocument : public CConfiguratorBenchDocument {
 public:
  CBenchDocument(const std::string& name, bool items) {
    const std::string path = Folder() + "/" + name;
    if (!std::filesystem::exists(path)) {
      std::filesystem::copy_file(quarnel::test::FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), path);
      GetDBAccess().OpenFileWithDefaultLogin(path);
      CTransactionOb scope(this, CTransactionOb::kPaste);
      WriteNamedRow("Ports", "Line", 1);
      WriteNamedRow("Devices", "Plc", 1);
      for (int f = 1; f <= kFolders; ++f) WriteNamedRow("Folders", "F" + std::to_string(f), 1);
      for (int i = 0; items && i < kItems; ++i)
        WriteNamedRow("DataItems", "Item" + std::to_string(i), 1 + i % kFolders);
    } else {
      GetDBAccess().OpenFileWithDefaultLogin(path);
    }
    ResetDocument(FALSE);
  }

};

const std::string& ItemsFile() {
  static const std::string file = [] {
    CBenchDocument document("source.mdb", true);
    CConfigurationExchange exchange;
    UI().file = Folder() + "/items.csv";
    exchange.ExportTable(document, 203);
    return UI().file;
  }();
  // What the export's tree took goes back, so that the import's memory is its own.
  malloc_trim(0);
  return file;
}

// The whole configuration of the same database in one all-objects file: the port, device and
// folders are updated, the items inserted.
const std::string& AllObjectsFile() {
  static const std::string file = [] {
    CBenchDocument document("source.mdb", true);
    CConfigurationExchange exchange;
    UI().file = Folder() + "/all.csv";
    exchange.ExportAll(document, "t");
    return UI().file;
  }();
  malloc_trim(0);
  return file;
}

// Runs body on a new database holding only the folders, each iteration and each repetition (see
// OnNewDocuments).
template <typename Body>
void OnNewDatabases(benchmark::State& state, const std::string& prefix, Body body) {
  static int run = 0;
  OnNewDocuments(
      state, kItems, [&] { return std::make_unique<CBenchDocument>(prefix + std::to_string(++run) + ".mdb", false); },
      body);
}

// The import into a database holding only the folders; then the document inserting the same items.
void BM_ImportItemsIntoNewDatabase(benchmark::State& state) {
  UI();
  const std::string file = ItemsFile();
  CConfigurationExchange exchange;
  OnNewDatabases(state, "import", [&](CBenchDocument& document) {
    UI().file = file;
    exchange.ImportTable(document, 203);
  });
}
BENCHMARK(BM_ImportItemsIntoNewDatabase)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ImportAllObjectsIntoNewDatabase(benchmark::State& state) {
  UI();
  const std::string file = AllObjectsFile();
  CConfigurationExchange exchange;
  OnNewDatabases(state, "importall", [&](CBenchDocument& document) {
    UI().file = file;
    if (!exchange.ImportAll(document, "t")) state.SkipWithError("not imported");
  });
}
BENCHMARK(BM_ImportAllObjectsIntoNewDatabase)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DocumentInsertsItemsDirectly(benchmark::State& state) {
  UI();
  OnNewDatabases(state, "direct", [&](CBenchDocument& document) {
    CTagLevel* space = document.FindChildLevel(document.GetRoot(), "Address Space", "AddressSpaceRoot");
    CTagLevel* device = document.FindChildLevel(document.FindChildLevel(space, "Line", "Ports"), "Plc", "Devices");
    document.LoadSubItems(device);
    const std::vector<CTagLevel*> folders(device->GetChildLevels().begin(), device->GetChildLevels().end());
    CTransactionOb scope(&document, CTransactionOb::kCsvImport);
    // In the file's order: folder by folder.
    for (int f = 0; f < kFolders; ++f) {
      CTagLevel* folder = folders[static_cast<size_t>(f)];
      document.LoadSubItems(folder);
      for (int i = f; i < kItems; i += kFolders) {
        CTagItem* item = document.InsertNewItem(folder, 203);
        document.SetItemName(item, "Item" + std::to_string(i));
        if (!document.SaveItemEdit(item, nullptr, FALSE)) state.SkipWithError("not saved");
      }
    }
  });
}
BENCHMARK(BM_DocumentInsertsItemsDirectly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
