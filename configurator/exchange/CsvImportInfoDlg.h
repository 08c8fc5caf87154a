#pragma once
// The report at the end of a CSV import ("File Import results", template 24606): the file, the two
// import settings as they were, and the numbers of records read, inserted, updated, rejected and
// rejected for an error. Each number's "..." button shows those records in the details dialog; a
// number of 0 disables its button and label, except the records read. Below them, the notes of the
// results, when they have any: where the import stopped, the headings it ignored.
//
// The records stay the caller's; without them every number is 0.

#include <string>

#include "configurator/exchange/CSVInfo.h"
#include "platform/ui/Dialog.h"

class CCsvImportInfoDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 24606;

  explicit CCsvImportInfoDlg(QWidget* parent = nullptr);

  // Counts results (null: none), takes the settings from the CSV options and runs the dialog
  // modally; its result. errorFile: the error file of the import, or null.
  int ShowResults(const CCSVInfoList* results, const std::string& inputFile, const std::string* errorFile);
  // The details of the records the filter (CCsvImportInfoDetailsDlg::EFilter) chooses.
  void ShowDetails(int filter);

 private:
  void OnInitDialog();

  std::string m_inputFile;
  SCSVResultCounts m_counts;
  BOOL m_insertNewItems = FALSE;
  BOOL m_updateExistingItems = FALSE;
  std::string m_errorFile;
  const CCSVInfoList* m_results = nullptr;
};
