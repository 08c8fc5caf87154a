// The XML import of 100,000 data items under 1,000 folders (the export of a database made from the
// template) into a new database, beside the document inserting the same port, device, folders and
// items directly. Each reports the process's peak resident memory; run one benchmark per process
// (--benchmark_filter) to read it per operation.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/ConfiguratorBenchDocument.h"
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

// The benchmarks' folder (also the registry's), removed with everything in it when the program ends.
const std::string& Folder() {
  static const struct SFolder {
    SFolder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
      path = mkdtemp(pattern.data());
      setenv("QUARNEL_REGISTRY_DIR", path.c_str(), 1);
    }
    ~SFolder() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
    std::string path;
  } folder;
  return folder.path;
}

// The file dialog answers with the benchmark's file, both choices set.
class CBenchExchangeUI : public IExchangeUI {
 public:
  BOOL ChooseFile(const SExchangeFileRequest&, std::string& path) override {
    path = file;
    return TRUE;
  }
  SCsvOptions GetCsvOptions() override { return SCsvOptions{}; }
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

// A copy of the template, with port Line, device Plc, folders F1 ... F1000 and the items spread
// evenly over them written as rows when asked.
class CBenchDocument : public CConfiguratorBenchDocument {
 public:
  CBenchDocument(const std::string& name, bool plant) {
    const std::string path = Folder() + "/" + name;
    std::filesystem::copy_file(QUARNEL_TEMPLATE_DATABASE, path);
    GetDBAccess().OpenFileWithDefaultLogin(path);
    if (plant) {
      CTransactionOb scope(this, CTransactionOb::kPaste);
      WriteNamedRow("Ports", "Line", 1);
      WriteNamedRow("Devices", "Plc", 1);
      for (int f = 1; f <= kFolders; ++f) WriteNamedRow("Folders", "F" + std::to_string(f), 1);
      for (int i = 0; i < kItems; ++i) WriteNamedRow("DataItems", "Item" + std::to_string(i), 1 + i % kFolders);
    }
    ResetDocument(FALSE);
  }
};

void ReportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The export of the plant, written once.
const std::string& PlantFile() {
  static const std::string file = [] {
    CBenchDocument document("source.mdb", true);
    const std::string path = Folder() + "/plant.xml";
    CXmlExportProgress progress(document);
    CXmlExport exporter(document, progress);
    exporter.ExportXml(path, nullptr, SYSTEMTIME{});
    return path;
  }();
  return file;
}

// Runs body on a new database each iteration, timing only the body.
template <typename Body>
void OnNewDatabases(benchmark::State& state, const std::string& prefix, Body body) {
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_unique<CBenchDocument>(prefix + std::to_string(++run) + ".mdb", false);
    state.ResumeTiming();
    body(*document);
    state.PauseTiming();
    if (document->GetDBAccess().GetSchema().FindTable("DataItems")->GetRecordCount(document->GetDBAccess().GetSession()) !=
        kItems)
      state.SkipWithError("not every item was written");
    document.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  ReportPeakMemory(state);
}

void BM_ImportXmlIntoNewDatabase(benchmark::State& state) {
  UI().file = PlantFile();
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(UI().file)) / 1e6;
  CConfigurationExchange exchange;
  OnNewDatabases(state, "import", [&](CBenchDocument& document) {
    if (!exchange.ImportXml(document)) state.SkipWithError("import failed");
  });
}
BENCHMARK(BM_ImportXmlIntoNewDatabase)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DocumentInsertsPlantDirectly(benchmark::State& state) {
  UI();
  OnNewDatabases(state, "direct", [&](CBenchDocument& document) {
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
