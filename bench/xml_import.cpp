// The XML import of 100,000 data items under 1,000 folders (the export of a database made from the
// template) into a new database, beside the document inserting the same port, device, folders and
// items directly. Each reports the resident memory before, at its peak during and after the
// operation (the document's tree included).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/ConfiguratorBenchDocument.h"
#include "bench/TemplateDatabaseCopy.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/document/DocumentStrings.h"
#include "configurator/document/TagLevel.h"
#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/exchange/ExchangeUI.h"
#include "configurator/exchange/XmlExport.h"
#include "configurator/exchange/XmlExportProgress.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kItems = 100000;

// Answers the import's file dialog with the benchmark's file; both choices stay set.
struct SBenchExchangeUI : IExchangeUI {
  BOOL ChooseFile(const SExchangeFileRequest&, std::string& chosen) override {
    chosen = path;
    return TRUE;
  }
  SCsvOptions GetCsvOptions() override { return SCsvOptions{}; }
  std::string path;
};

SBenchExchangeUI& UI() {
  static SBenchExchangeUI ui;
  static const bool installed = (AddDocumentStrings(), AddExchangeStrings(), SetExchangeUI(&ui), true);
  (void)installed;
  return ui;
}

// A copy of the template in a folder of its own, with port Line, device Plc, folders F1 ... F1000
// and the items spread evenly over them written as rows when asked.
class CBenchDocument : public CConfiguratorBenchDocument {
 public:
  explicit CBenchDocument(bool plant) {
    GetDBAccess().OpenFileWithDefaultLogin(m_database.File("Plant.mdb"));
    if (plant) {
      CTransactionOb scope(this, CTransactionOb::kPaste);
      WriteNamedRow("Ports", "Line", 1);
      WriteNamedRow("Devices", "Plc", 1);
      for (int f = 1; f <= kFolders; ++f) WriteNamedRow("Folders", "F" + std::to_string(f), 1);
      for (int i = 0; i < kItems; ++i) WriteNamedRow("DataItems", "Item" + std::to_string(i), 1 + i % kFolders);
    }
    ResetDocument(FALSE);
  }
  std::string File(const char* name) const { return m_database.File(name); }

 private:
  CTemplateDatabaseCopy m_database;
};

// The export of the plant, written once by a document gone before any benchmark runs.
const std::string& PlantFile() {
  static const CTemplateDatabaseCopy folder;
  static const std::string file = [] {
    CBenchDocument document(true);
    const std::string path = folder.File("plant.xml");
    CXmlExportProgress progress(document);
    CXmlExport exporter(document, progress);
    exporter.ExportXml(path, nullptr, SYSTEMTIME{});
    return path;
  }();
  // What the export's tree took goes back, so that the import's memory is its own.
  malloc_trim(0);
  return file;
}

// Runs body on a new database each iteration (see OnNewDocuments).
template <typename Body>
void OnNewDatabases(benchmark::State& state, Body body) {
  OnNewDocuments(state, kItems, [] { return std::make_unique<CBenchDocument>(false); }, body);
}

void BM_ImportXmlIntoNewDatabase(benchmark::State& state) {
  UI().path = PlantFile();
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(UI().path)) / 1e6;
  CConfigurationExchange exchange;
  OnNewDatabases(state, [&](CBenchDocument& document) {
    if (!exchange.ImportXml(document)) state.SkipWithError("import failed");
  });
}
BENCHMARK(BM_ImportXmlIntoNewDatabase)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DocumentInsertsPlantDirectly(benchmark::State& state) {
  UI();
  OnNewDatabases(state, [&](CBenchDocument& document) {
    CTransactionOb scope(&document, CTransactionOb::kXmlImport);
    const auto insert = [&](CTagLevel* parent, int type, const std::string& name) {
      CTagItem* item = document.InsertNewItem(parent, type);
      document.SetItemName(item, name);
      if (!document.SaveItemEdit(item, nullptr, FALSE)) state.SkipWithError("not saved");
      return item;
    };
    CTagLevel* space = document.FindChildLevel(document.GetRoot(), "Address Space", "AddressSpaceRoot");
    auto* port = static_cast<CTagLevel*>(insert(space, 200, "Line"));
    auto* device = static_cast<CTagLevel*>(insert(port, 201, "Plc"));
    // In the file's order: folder by folder.
    for (int f = 0; f < kFolders; ++f) {
      auto* folder = static_cast<CTagLevel*>(insert(device, 40502, "F" + std::to_string(f + 1)));
      for (int i = f; i < kItems; i += kFolders) insert(folder, 203, "Item" + std::to_string(i));
    }
  });
}
BENCHMARK(BM_DocumentInsertsPlantDirectly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
