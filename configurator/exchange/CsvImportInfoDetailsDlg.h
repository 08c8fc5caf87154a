#pragma once
// The details of an import's report (template 24607): the result records of one kind, one row
// each, sorted by line number: line (with the action's picture), location, item name, action and
// error description; the selected row's error description below, on as many lines as it has.
// Save writes the rows as shown into a CSV file of the same five columns.
//
// The records stay the caller's; a record without an action (a section line, a heading, an empty
// record of an import) is listed whatever the kind, without picture and action text.

#include <string>

#include "configurator/exchange/CSVInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ImageList.h"

class QPlainTextEdit;
class QTreeWidget;

class CCsvImportInfoDetailsDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 24607;
  static constexpr int kListId = 1193;
  static constexpr int kDescriptionId = 1196;
  static constexpr int kSaveId = 1198;
  // Which records the list shows.
  enum EFilter { kRead = 1, kRejected = 2, kInserted = 3, kUpdated = 4, kErrors = 5 };

  explicit CCsvImportInfoDetailsDlg(QWidget* parent = nullptr);

  // Fills the list with the records of results (null: none) that pass filter and runs the dialog
  // modally; its result.
  int ShowRecords(const CCSVInfoList* results, int filter, const std::string& inputFile,
                  const std::string& errorFile);
  void OnSave();

  // The action column's text of a record; empty for a record without an action.
  static std::string ActionText(const CCSVInfo& record);
  // The picture of a record in the image list; -1 for none.
  static int ActionImage(const CCSVInfo& record);
  static bool PassesFilter(const CCSVInfo& record, int filter);

 private:
  void OnInitDialog();
  void OnSelectionChanged();

  QTreeWidget* m_list = nullptr;
  QPlainTextEdit* m_description = nullptr;
  CImageList m_images;
  const CCSVInfoList* m_results = nullptr;
  int m_filter = kRead;
  std::string m_inputFile;
  std::string m_errorFile;
};
