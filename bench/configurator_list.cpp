// The configurator's list pane on a device with 10,000 data items (names in shuffled order): the
// device selected (its children already read) until its details list is filled and sorted; and a
// click on the name header re-sorting the shown list.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>

#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/ui/views/OPCListView.h"
#include "tests/support/BuildTree.h"

namespace {

// Both benchmarks start from SListBench, which builds the database, the document over it and the
// shown pane, and finds the port and its device. Selecting a level moves the document's current
// level and then notifies the views. One benchmark times the change from port to device, the other
// clicks on a header while the device stays selected. Both end with an error if the device was not
// found.
constexpr int kItems = 10000;

// A copy of the template in a folder of its own with one port, one device and its items.
class CListBenchDatabase {
 public:
  CListBenchDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    setenv("QUARNEL_REGISTRY_DIR", folder_.c_str(), 1);
    path = folder_ + "/Plant.mdb";
    std::filesystem::copy_file(quarnel::test::FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The transaction opened here stays open until the COMMIT below, so the 10,000 inserts are not
    // committed one by one.
    sqlite3_exec(db,
                 "BEGIN; INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Line', 1);"
                 "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Plc', 1);",
                 nullptr, nullptr, nullptr);
    std::vector<int> numbers(kItems);
    std::iota(numbers.begin(), numbers.end(), 0);
    // The fixed seed gives the same order on each run. IDs and Sequence count up while the numbers
    // in the names are shuffled, so rows read in key order still have to be sorted by name.
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    sqlite3_stmt* item = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (?, 1, ?, ?)", -1, &item,
                       nullptr);
    for (int id = 1; id <= kItems; ++id) {
      const std::string name = "Item" + std::to_string(numbers[static_cast<size_t>(id - 1)]);
      sqlite3_bind_int(item, 1, id);
      // SQLITE_TRANSIENT makes SQLite take its own copy, as name is gone at the end of the pass
      // while the binding stays in the statement.
      sqlite3_bind_text(item, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(item, 3, id);
      sqlite3_step(item);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(item);
    }
    // sqlite3_close refuses a connection that still has open statements, so the insert is
    // finalized first.
    sqlite3_finalize(item);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~CListBenchDatabase() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string path;

 private:
  std::string folder_;
};

class CListBenchDocument : public COPCDocument {
 public:
  explicit CListBenchDocument(const std::string& path) {
    GetDBAccess().OpenFileWithDefaultLogin(path);
    ResetDocument(FALSE);
  }
  CTagLevel* Child(CTagLevel* level, const char* table) {
    // Null in gives null out, so the constructor of SListBench can nest two calls and test the
    // result once.
    if (level == nullptr || !LoadSubItems(level)) return nullptr;
    for (CTagLevel* child : level->GetChildLevels())
      if (child->GetTable()->TableName == table) return child;
    return nullptr;
  }
};

QApplication& Application() {
  static int argc = 1;
  static char name[] = "bench_configurator_list";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication application(argc, argv);
  return application;
}

// The pane in details mode on the document, shown; port and device found.
struct SListBench {
  // Member order matters. The application must exist before any widget, and the document opens the
  // path the database has just made. Destruction runs backwards: pane, document, then the folder
  // with its file.
  QApplication& application = Application();
  CListBenchDatabase database;
  CListBenchDocument document{database.path};
  COPCListView view;
  CTagLevel* port = nullptr;
  CTagLevel* device = nullptr;

  SListBench() {
    port = document.Child(document.Child(document.GetRoot(), "AddressSpaceRoot"), "Ports");
    device = port != nullptr && document.LoadSubItems(port) && !port->GetChildLevels().empty()
                 ? port->GetChildLevels().front()
                 : nullptr;
    view.SetMode(COPCListView::kDetails);
    view.SetDocument(&document);
    view.OnInitialUpdate();
    view.resize(800, 600);
    view.show();
  }
  // This body runs before the members are destroyed, so the pane lets go of the document while
  // both are alive.
  ~SListBench() { view.SetDocument(nullptr); }
  // The level becomes current and the pane hears of it as the frame tells it (hint 2).
  void Select(CTagLevel* level) {
    document.SetCurrentLevel(level->GetHandle(), nullptr, TRUE);
    // The current item is read after the level has moved, so the hint carries the state after the
    // move.
    document.UpdateAllViews(nullptr, COPCDocument::kHintCurrentItemChanged, document.GetCurrentItem());
  }
};

void BM_SelectDeviceToSortedDetails(benchmark::State& state) {
  SListBench bench;
  if (bench.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Going back to the port, untimed, makes the next selection a real change. Its events are run
    // before the clock resumes, so they are not charged to the device.
    bench.Select(bench.port);
    QApplication::processEvents();
    state.ResumeTiming();
    bench.Select(bench.device);
    QApplication::processEvents();
    // The row count guards the result: a list left empty or partly filled would otherwise pass as
    // a fast time.
    if (bench.view.GetModel().rowCount() != kItems) state.SkipWithError("not 10,000 rows");
  }
}
BENCHMARK(BM_SelectDeviceToSortedDetails)->Unit(benchmark::kMillisecond);

void BM_HeaderClickResort(benchmark::State& state) {
  SListBench bench;
  if (bench.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  // The device is selected once outside the loop, so a pass holds just the click and the events it
  // leaves behind.
  bench.Select(bench.device);
  if (bench.view.GetModel().rowCount() != kItems) state.SkipWithError("not 10,000 rows");
  for (auto _ : state) {
    bench.view.OnColumnClick(0);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_HeaderClickResort)->Unit(benchmark::kMillisecond);

}  // namespace
