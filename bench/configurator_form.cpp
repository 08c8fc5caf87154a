// The data item form switching between two items of a device while each table the form lists
// (signalList, conversions, limit and digital alarm definitions) holds 1,000 more rows: the
// selection moves and the frame's hint reaches the form until its controls and lookup lists are
// filled. Aim: under 50 ms.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <filesystem>
#include <string>

#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/ui/forms/DataItemView.h"
#include "platform/ui/DataExchange.h"
#include "tests/support/BuildTree.h"

namespace {

// A run makes a scratch database, opens it in a document and walks from the root to a device,
// reading the children of a level before looking among them. The form is then attached to that
// document, shown and given its initial update, all before timing starts. The timed loop
// alternates between the device's two items. Afterwards the signal list and the shown item are
// checked, and the form is detached from the document while both still exist.
constexpr int kRows = 1000;

// Rows n = 1..kRows of table, through a recursive count; columns besides the keys keep defaults.
std::string FillSql(const char* table, const char* name) {
  // The count stops when i reaches kRows, so IDs and Sequence run from 1001 to 2000 and names from
  // "Signal 1" to "Signal 1000"; row 1500 is "Signal 500". Table and name are pasted into the SQL
  // as they are, so they must be plain words without quotes.
  return std::string("INSERT INTO ") + table +
         " (ID, ParentID, Name, Sequence) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(kRows) + ") SELECT 1000 + i, 1, '" + name + " ' || i, 1000 + i FROM n;";
}

class CFormBenchDatabase {
 public:
  CFormBenchDatabase() {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-form-bench-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("QUARNEL_REGISTRY_DIR", folder_.c_str(), 1);
    path = folder_ + "/Plant.mdb";
    std::filesystem::copy_file(quarnel::test::FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), path);
    // One transaction holds the whole fill, so it is committed once. The two items point at
    // different rows in three of the tables: signals 1500 and 1900, conversions 1200 and 1100,
    // limit alarms 1700 and 1300. A switch therefore has to change those selections.
    const std::string sql = "BEGIN;" + FillSql("SimulationSignals", "Signal") + FillSql("Conversions", "Scale") +
                            FillSql("LimitAlarmDefinitions", "Level") + FillSql("DigitalAlarmDefinitions", "Trip") +
                            "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Line', 1);"
                            "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Plc', 1);"
                            "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, SimulationSignal, Conversion, "
                            "GenerateAlarms, LimitAlarmDefinition) VALUES (1, 1, 'Flow', 1, 1500, 1200, -1, 1700),"
                            "(2, 1, 'Level', 2, 1900, 1100, -1, 1300); COMMIT;";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~CFormBenchDatabase() {
    // The overload taking an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string path;

 private:
  std::string folder_;
};

QApplication& Application() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "bench_configurator_form";
  static char* argv[] = {name, nullptr};
  // The last argument 0 keeps a platform already chosen in the environment. This must come before
  // the constructor, which reads the variable.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never destroyed: the platform's devices outlive static destruction otherwise.
  static auto* application = new QApplication(argc, argv);
  return *application;
}

// Reads the first level below level in table, children read.
CTagLevel* ChildIn(COPCDocument& document, CTagLevel* level, const char* table) {
  // A null level gives null back, so calls can be nested and one test at the end covers the chain.
  if (level == nullptr || !document.LoadSubItems(level)) return nullptr;
  for (CTagLevel* child : level->GetChildLevels())
    if (child->GetTable()->TableName == table) return child;
  return nullptr;
}

void BM_SwitchDataItemForm(benchmark::State& state) {
  Application();
  CFormBenchDatabase database;
  COPCDocument document;
  document.GetDBAccess().OpenFileWithDefaultLogin(database.path);
  document.ResetDocument(FALSE);
  CTagLevel* port = ChildIn(document, ChildIn(document, document.GetRoot(), "AddressSpaceRoot"), "Ports");
  CTagLevel* device = port != nullptr && document.LoadSubItems(port) && !port->GetChildLevels().empty()
                          ? port->GetChildLevels().front()
                          : nullptr;
  if (device == nullptr || !document.LoadSubItems(device) || device->GetChildItems().size() != 2) {
    state.SkipWithError("no device with two items");
    return;
  }
  CTagItem* items[] = {device->GetChildItems()[0], device->GetChildItems()[1]};
  CDataItemView form;
  form.SetDocument(&document);
  form.resize(500, 800);
  form.show();
  form.OnInitialUpdate();
  const auto select = [&](CTagItem* item) {
    document.SetCurrentLevel(item->GetHandle(), nullptr, TRUE);
    // The null sender leaves no view out of the update. The events run inside the timed call, so
    // work the form has queued is counted too.
    document.UpdateAllViews(nullptr, COPCDocument::kHintCurrentItemChanged, nullptr);
    QApplication::processEvents();
  };
  auto* signalList = qobject_cast<QComboBox*>(FindControl(&form, CDataItemView::kSignal));
  size_t next = 0;
  for (auto _ : state) {
    select(items[next]);
    // The index goes 0, 1, 0, so a pass does not select the item of the pass before.
    next = 1 - next;
  }
  if (signalList == nullptr || signalList->count() < kRows || form.GetShownItem() == 0)
    state.SkipWithError("the form was not filled");
  form.SetDocument(nullptr);
}
BENCHMARK(BM_SwitchDataItemForm)->Unit(benchmark::kMillisecond);

}  // namespace
