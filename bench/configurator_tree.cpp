// The configurator's tree pane on a database made from the template: expanding a level of 10,000
// data items (a device), from a fresh tree whose level was never read, to the items shown in order.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "bench/BenchTemplateDocument.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/ui/views/OPCTreeModel.h"
#include "configurator/ui/views/OPCTreeView.h"
#include "platform/kernel/text.h"

namespace {

QApplication& Application() {
  static int argc = 1;
  static char name[] = "bench_configurator_tree";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication application(argc, argv);
  return application;
}

// Port 1, device 1 and its data items.
class CTreeBenchDocument : public CBenchTemplateDocument {
 public:
  explicit CTreeBenchDocument(int items) {
    CTransactionOb scope(this, CTransactionOb::kPaste);
    WriteNamedRow("Ports", "Line", 1);
    WriteNamedRow("Devices", "Plc", 1);
    for (int i = 0; i < items; ++i) WriteNamedRow("DataItemsRoot", "Item" + std::to_string(items - i), 1);
  }
};

// The shown address space, expanded.
QModelIndex ExpandAddressSpace(COPCTreeView& view, COPCDocument& document) {
  for (CTagLevel* level : document.GetRoot()->GetChildLevels()) {
    if (level->GetTable()->TableName != "AddressSpaceRoot") continue;
    const QModelIndex index = view.IndexOf(level->GetHandle());
    view.GetTreeCtrl()->expand(index);
    return index;
  }
  return {};
}

void BM_ExpandLevelOf10000Items(benchmark::State& state) {
  Application();
  CTreeBenchDocument document(10000);
  COPCTreeView view;
  view.SetDocument(&document);
  view.resize(300, 600);
  view.show();
  QTreeView& tree = *view.GetTreeCtrl();
  for (auto _ : state) {
    state.PauseTiming();
    document.DeleteContents();
    view.OnInitialUpdate();
    const QModelIndex port = tree.model()->index(0, 0, ExpandAddressSpace(view, document));
    tree.expand(port);
    const QModelIndex device = tree.model()->index(0, 0, port);
    state.ResumeTiming();
    tree.expand(device);
    tree.doItemsLayout();
    state.PauseTiming();
    if (tree.model()->rowCount(device) != 10000) state.SkipWithError("not 10,000 rows");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ExpandLevelOf10000Items)->Unit(benchmark::kMillisecond);

}  // namespace
