/*
 * Registers the object as the receiver of CSV import summaries for its lifetime and shows them in
 * a dialog.
 */
#include "configurator/ui/app/CsvImportReport.h"

#include <QApplication>

#include "configurator/exchange/CsvImportInfoDlg.h"

CCsvImportReport::CCsvImportReport() { SetCsvImportSummary(this); }

CCsvImportReport::~CCsvImportReport() {
  // A report installed later stays in place.
  if (GetCsvImportSummary() == this) SetCsvImportSummary(nullptr);
}

void CCsvImportReport::ShowImportSummary(const CCSVInfoList& results, const std::string& file,
                                         const std::string* errorFile) {
  CCsvImportInfoDlg dialog(QApplication::activeWindow());
  dialog.ShowResults(&results, file, errorFile);
}
