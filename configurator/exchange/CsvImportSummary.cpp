/*
 * Keeps one pointer it does not own, null until set; a later set replaces it.
 */
#include "configurator/exchange/CsvImportSummary.h"

namespace {
ICsvImportSummary* g_summary = nullptr;
}

void SetCsvImportSummary(ICsvImportSummary* summary) { g_summary = summary; }

ICsvImportSummary* GetCsvImportSummary() { return g_summary; }
