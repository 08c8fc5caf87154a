// The configurator's CSV exports on a database made from the template with 100,000 data items
// under 1,000 folders of one device: the per-kind file of the data items with the tree loaded and
// from a freshly opened database, the all-objects file, and the text file for embedded targets.
// Each reports the process's peak resident memory so far; run one at a time for its own peak.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "bench/BenchTemplateDocument.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/document/DocumentStrings.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/exchange/OPCCsvFile.h"
#include "configurator/exchange/OPCCsvFileEx.h"
#include "platform/kernel/text.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kItemsPerFolder = 100;
constexpr int kItems = kFolders * kItemsPerFolder;

// Every file dialog chooses the benchmark's file; the options' defaults (comma).
class CBenchExchangeUI : public IExchangeUI {
 public:
  BOOL ChooseFile(const SExchangeFileRequest&, std::string& path) override {
    path = file;
    return TRUE;
  }
  SCsvOptions GetCsvOptions() override {
    SCsvOptions options;
    options.DelimiterType = 1;
    return options;
  }
  std::string file;
};

// Port 1, device 1, its folders and their items.
class CExchangeBenchDocument : public CBenchTemplateDocument {
 public:
  CExchangeBenchDocument() {
    AddDocumentStrings();
    AddExchangeStrings();
    {
      CTransactionOb scope(this, CTransactionOb::kPaste);
      WriteNamedRow("Ports", "Line", 1);
      WriteNamedRow("Devices", "Plc", 1);
      // Fresh tables number their rows from 1.
      for (int f = 1; f <= kFolders; ++f) WriteNamedRow("Folders", "Folder" + std::to_string(f), 1);
      for (int f = 1; f <= kFolders; ++f)
        for (int i = 0; i < kItemsPerFolder; ++i) WriteNamedRow("DataItems", "Item" + std::to_string(i), f);
    }
    Reopen();
    m_ui.file = m_folder + "out.csv";
    SetExchangeUI(&m_ui);
    SetConfigurationExchange(&m_exchange);
  }
  ~CExchangeBenchDocument() override {
    SetConfigurationExchange(nullptr);
    SetExchangeUI(nullptr);
  }

  void Reopen() { OnOpenDocument(platform::text::ToWide(m_path).c_str()); }
  void LoadAll() { LoadSubtree(GetRoot()); }
  std::uintmax_t OutputSize() const { return std::filesystem::file_size(m_ui.file); }
  const std::string& Output() const { return m_ui.file; }

 private:
  CBenchExchangeUI m_ui;
  CConfigurationExchange m_exchange;
};

CExchangeBenchDocument& Document() {
  static CExchangeBenchDocument document;
  return document;
}

void Finish(benchmark::State& state, CExchangeBenchDocument& document) {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(document.OutputSize()) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_PerKindExportTreeLoaded(benchmark::State& state) {
  CExchangeBenchDocument& document = Document();
  document.LoadAll();
  for (auto _ : state) {
    COPCCsvFile file(203, &document, 0);
    if (!file.Export(nullptr, nullptr, nullptr)) state.SkipWithError("export failed");
  }
  Finish(state, document);
}
BENCHMARK(BM_PerKindExportTreeLoaded)->Unit(benchmark::kMillisecond);

void BM_PerKindExportFreshOpen(benchmark::State& state) {
  CExchangeBenchDocument& document = Document();
  for (auto _ : state) {
    state.PauseTiming();
    document.Reopen();
    state.ResumeTiming();
    COPCCsvFile file(203, &document, 0);
    if (!file.Export(nullptr, nullptr, nullptr)) state.SkipWithError("export failed");
  }
  Finish(state, document);
}
BENCHMARK(BM_PerKindExportFreshOpen)->Unit(benchmark::kMillisecond);

void BM_AllObjectsExportTreeLoaded(benchmark::State& state) {
  CExchangeBenchDocument& document = Document();
  document.LoadAll();
  for (auto _ : state) {
    COPCCsvFileEx file(0);
    if (!file.Export(document.Output(), nullptr, document)) state.SkipWithError("export failed");
  }
  Finish(state, document);
}
BENCHMARK(BM_AllObjectsExportTreeLoaded)->Unit(benchmark::kMillisecond);

void BM_EmbeddedExport(benchmark::State& state) {
  CExchangeBenchDocument& document = Document();
  for (auto _ : state) document.OnExportCE();
  Finish(state, document);
}
BENCHMARK(BM_EmbeddedExport)->Unit(benchmark::kMillisecond);

}  // namespace
