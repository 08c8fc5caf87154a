#pragma once
// The file dialog of every CSV import and export: the framework's own file dialog (not the
// desktop's) with a panel of the CSV options below it. Import (panel 24598): which items are
// created, updated, whether missing parents are inserted, errors displayed and refused records
// written into an error file, the delimiter and the line-break form; export (panel 24599): the
// delimiter and the line-break form. The controls carry their ids as objectName.
//
// The options are the caller's stored "CSVImportExportOptions": read when the dialog opens and
// written back, all nine, only when the user confirms a file whose options pass validation.
// Validation that fails says why and keeps the dialog open.

#include <QFileDialog>
#include <string>

#include "configurator/exchange/ExchangeUI.h"

class CDataExchange;
struct CFileDialogRequest;

class COPCCsvFileDialog : public QFileDialog {
 public:
  COPCCsvFileDialog(BOOL open, SCsvOptions& options, QWidget* parent = nullptr);

  // Shows the dialog for the request (title, filter, extension, which controls); TRUE with the
  // chosen path in path, which also gives the name it starts with.
  BOOL DoFileDialog(const SExchangeFileRequest& request, std::string& path);
  // Runs the dialog with the stored options; on OK stores them back.
  int DoModal();

  void accept() override;

  // Before a dialog runs, with what it will show: the error file's browse dialog, this dialog to
  // open or to save. Nothing by default.
  virtual void CustomizeErrorFileDialog(CFileDialogRequest&) {}
  virtual void CustomizeOpenDialog(SExchangeFileRequest&) {}
  virtual void CustomizeSaveDialog(SExchangeFileRequest&) {}

 protected:
  // Options into the controls, or (save) back with validation; FALSE when a value was refused.
  void DoDataExchange(CDataExchange* pDX);

 private:
  void BuildPanel();
  void UpdateEnabling();
  void BrowseErrorFile();
  // The error file can be opened or made (and is then removed again), and is not the file chosen.
  void CheckErrorFile(CDataExchange* pDX, const std::wstring& errorFile);

  BOOL m_open;
  SCsvOptions& m_stored;
  BOOL m_hideErrorFileControls = FALSE;
  BOOL m_hideMissingParents = FALSE;

  int m_insertMissingParentItems = 0;
  int m_insertNewItems = 0;
  int m_updateExistingItems = 0;
  int m_displayErrors = 0;
  int m_insertInvalidRecords = 0;
  int m_delimiterType = 0;
  std::wstring m_delimiter;
  std::wstring m_errorFileName;
  int m_lineBreaks = 0;
};
