#pragma once
// A document of the configurator's benchmarks, writing the rows of a configuration directly.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/ProcessMemory.h"
#include "configurator/document/OPCDocument.h"
#include "platform/kernel/text.h"

class CConfiguratorBenchDocument : public COPCDocument {
 protected:
  // A row of the table with its defaults, the name and the parent's ID.
  void WriteNamedRow(const char* tableName, const std::string& name, LONG parent) {
    CDataAccessBase& table = *GetDBAccess().GetSchema().FindTable(tableName);
    const CRowValues defaults = NewRowValues(table);
    CRowValues row = defaults;
    int position = -1;
    table.FindColumn("Name", &position);
    row[position] = CComVariant(platform::text::ToWide(name).c_str());
    table.FindColumn("ParentID", &position);
    row[position] = CComVariant(parent);
    WriteRow(table, defaults, row, true);
  }
};

// Runs body on a new document (made by make, untimed) each iteration, timing only the body, and
// checks that the body left items rows in DataItems. Memory: the peak while the body ran (the peak
// is reset before it) and what stays after it, the document's tree included.
template <typename Make, typename Body>
void OnNewDocuments(benchmark::State& state, long items, Make make, Body body) {
  for (auto _ : state) {
    state.PauseTiming();
    auto document = make();
    state.counters["before_MiB"] = StatusMiB("VmRSS:");
    ResetPeakMemory();
    state.ResumeTiming();
    body(*document);
    state.PauseTiming();
    state.counters["peak_MiB"] = StatusMiB("VmHWM:");
    state.counters["after_MiB"] = StatusMiB("VmRSS:");
    if (document->GetDBAccess().GetSchema().FindTable("DataItems")->GetRecordCount(
            document->GetDBAccess().GetSession()) != items)
      state.SkipWithError("not every item was written");
    document.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * items);
}
