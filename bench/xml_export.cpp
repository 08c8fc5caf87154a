// The XML export of 100,000 data items under 1,000 folders (some 3 million attributes) from a
// database made from the template, the document's tree loaded before the run, as the command
// writes it: one streaming pass into a temporary file renamed over the target.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/TemplateDatabaseCopy.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "configurator/document/TagLevel.h"
#include "configurator/exchange/XmlExport.h"
#include "configurator/exchange/XmlExportProgress.h"
#include "platform/kernel/text.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kItemsPerFolder = 100;

// A copy of the template with a port, a device, its folders and their data items, tree loaded.
class CExportBenchDocument : public CQuarnelConfiguratorDoc {
 public:
  CExportBenchDocument() {
    GetDBAccess().OpenFileWithDefaultLogin(m_database.File("Plant.mdb"));
    {
      CTransactionOb scope(this, CTransactionOb::kPaste);
      const LONG port = Write("Ports", "Line", 1);
      const LONG device = Write("Devices", "Plc", port);
      for (int folder = 0; folder < kFolders; ++folder) {
        const LONG parent = Write("Folders", "Folder " + std::to_string(folder), device);
        for (int item = 0; item < kItemsPerFolder; ++item) Write("DataItems", "Item " + std::to_string(item), parent);
      }
    }
    ResetDocument(FALSE);
    Load(GetRoot());
  }
  std::string File(const char* name) const { return m_database.File(name); }

 private:
  LONG Write(const char* tableName, const std::string& name, LONG parent) {
    CDataAccessBase& table = *GetDBAccess().GetSchema().FindTable(tableName);
    const CRowValues defaults = NewRowValues(table);
    CRowValues row = defaults;
    const auto set = [&table, &row](const char* column, const CComVariant& value) {
      int position = -1;
      if (table.FindColumn(column, &position) != nullptr) row[position] = value;
    };
    set("Name", CComVariant(platform::text::ToWide(name).c_str()));
    set("ParentID", CComVariant(parent));
    set("Description", CComVariant(L"Pump pressure <bar> & flow"));
    WriteRow(table, defaults, row, true);
    int position = -1;
    table.FindColumn("ID", &position);
    return row[position].lVal;
  }
  void Load(CTagLevel* level) {
    LoadSubItems(level);
    for (CTagLevel* child : level->GetChildLevels()) Load(child);
  }

  CTemplateDatabaseCopy m_database;
};

void BM_ExportXmlFile(benchmark::State& state) {
  CExportBenchDocument document;
  const std::string path = document.File("Plant.xml");
  for (auto _ : state) {
    CXmlExportProgress progress(document);
    CXmlExport exporter(document, progress);
    if (FAILED(exporter.ExportXml(path, nullptr, SYSTEMTIME{}))) state.SkipWithError(exporter.Error().c_str());
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  // Every attribute value opens with '="'; texts and values write '"' as a reference.
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  double attributes = 0;
  for (size_t at = text.find("=\""); at != std::string::npos; at = text.find("=\"", at + 2)) ++attributes;
  state.counters["attributes"] = attributes;
  state.SetItemsProcessed(state.iterations() * kFolders * (kItemsPerFolder + 1));
}
BENCHMARK(BM_ExportXmlFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
