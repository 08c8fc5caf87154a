#include "runtime/modbus/DeviceModelTable.h"

const DeviceModelLimits DeviceModelTable[] = {
    {1, 800, 800, 100, 100, 0, 0, 1, 1, 800, 100, 0, 0, 0},         // "184"
    {2, 800, 800, 100, 100, 0, 0, 1, 1, 800, 100, 0, 0, 0},         // "384"
    {3, 512, 512, 254, 254, 1, 1, 0, 0, 800, 60, 0, 0, 0},          // "484"
    {4, 2000, 2000, 125, 125, 0, 0, 1, 1, 800, 100, -1, 0, 0},      // "584"
    {5, 2000, 2000, 125, 125, 0, 0, 1, 1, 800, 100, -1, 32, 0},     // "584L"
    {7, 64, 64, 32, 4, 0, 0, 0, 0, 64, 32, 0, 0, 0},                // "Micro 84"
    {6, 2000, 2000, 125, 125, 0, 0, 0, 0, 800, 100, 256, 0, 0},     // "884"
    {9, 2000, 2000, 125, 125, 0, 0, 0, 0, 800, 100, 256, 0, 0},     // "984"
    {10, 2000, 2000, 125, 125, 0, 0, 0, 0, 800, 100, 256, 0, 0},    // "Quantum"
    {11, 99, 99, 32, 32, 0, 0, 0, 0, 99, 32, 0, 0, 100},            // "ModCell"
    {8, 64, 64, 32, 4, 0, 0, 0, 0, 64, 32, 0, 0, 0},                // "Other (any)"
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {
constexpr DeviceDiagnosticCodes kCodes00To18(LONG model) {
  return {model, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}};
}
}  // namespace

const DeviceDiagnosticCodes DeviceDiagnosticsTable[] = {
    kCodes00To18(1),
    kCodes00To18(2),
    kCodes00To18(3),
    kCodes00To18(4),
    kCodes00To18(5),
    {6, {1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
    {7, {1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {8, {}},
    {0, {}},
};

namespace {

// Copies rows up to and including model's; the last row stays when no row matches.
template <class Row>
Row FindRow(const Row* table, LONG model) {
  Row found{};
  for (const Row* row = table; row->modelCode != 0; ++row) {
    found = *row;
    if (row->modelCode == model) break;
  }
  return found;
}

}  // namespace

DeviceModelLimits FindModelLimits(LONG model) { return FindRow(DeviceModelTable, model); }

DeviceDiagnosticCodes FindDiagnosticCodes(LONG model) { return FindRow(DeviceDiagnosticsTable, model); }
