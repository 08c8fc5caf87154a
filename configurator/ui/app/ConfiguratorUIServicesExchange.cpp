// The import and export's file dialogs and CSV options.

#include <QApplication>

#include "configurator/exchange/OPCCsvFileDialog.h"
#include "configurator/exchange/XmlOpenFileDlg.h"
#include "configurator/ui/app/CSVImportExportOpt.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "configurator/ui/app/OptionSections.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/FileChooser.h"

// Shows one of two dialogs: with csvOptions set, the CSV dialog that also edits the import and
// export options, otherwise a plain file dialog.
BOOL CConfiguratorUIServices::ChooseFile(const SExchangeFileRequest& request, std::string& path) {
  if (request.csvOptions) {
    // The CSV dialog works on the options as they stand and gives them back changed on OK.
    SCsvOptions options = GetCsvOptions();
    // The dialog gets a local copy of the options, so its edits do not touch the stored section
    // while it is open.
    COPCCsvFileDialog dialog(request.open ? TRUE : FALSE, options, QApplication::activeWindow());
    // Leaving here on cancel skips the copying below and keeps the stored options as they were.
    if (!dialog.DoFileDialog(request, path)) return FALSE;
    CCSVImportExportOpt& stored = GetCSVImportExportOpt();
    // Mirrors GetCsvOptions() field by field; an option left out here would lose its change on OK.
    stored.InsertNewItems = options.InsertNewItems;
    stored.InsertMissingParentItems = options.InsertMissingParentItems;
    stored.UpdateExistingItems = options.UpdateExistingItems;
    stored.DisplayErrors = options.DisplayErrors;
    stored.InsertInvalidRecords = options.InsertInvalidRecords;
    stored.ErrorFileName = platform::text::ToWide(options.ErrorFileName);
    stored.DelimiterType = options.DelimiterType;
    stored.Delimiter = platform::text::ToWide(options.Delimiter);
    stored.ExcelCompatibleLineBreaks = options.ExcelCompatibleLineBreaks;
    return TRUE;
  }
  CFileDialogRequest dialog;
  // The request says open where the chooser wants save, hence the reversal: open true gives save
  // FALSE.
  dialog.save = request.open ? FALSE : TRUE;
  dialog.confirmOverwrite = request.overwritePrompt ? TRUE : FALSE;
  dialog.title = platform::text::ToWide(request.title);
  dialog.filter = platform::text::ToWide(ExchangeQtFilter(request.filter));
  dialog.defaultExtension = platform::text::ToWide(request.defaultExtension);
  dialog.path = platform::text::ToWide(path);
  // The :: is needed because the class's own ChooseFile() overloads hide the global function. On
  // cancel path keeps its value.
  if (!::ChooseFile(dialog)) return FALSE;
  path = platform::text::ToUtf8(dialog.path);
  return TRUE;
}

BOOL CConfiguratorUIServices::ChooseXmlImportFile(const SExchangeFileRequest& request, std::string& path,
                                                  SXmlImportOptions& options) {
  // The XML options are the caller's: they go to the dialog directly, and nothing is stored in an
  // option section here.
  CXmlOpenFileDlg dialog(options);
  return dialog.DoFileDialog(request, path);
}

SCsvOptions CConfiguratorUIServices::GetCsvOptions() {
  const CCSVImportExportOpt& stored = GetCSVImportExportOpt();
  // Callers get a copy with its texts in UTF-8; changing it does not alter the stored options.
  SCsvOptions options;
  options.InsertNewItems = stored.InsertNewItems;
  options.InsertMissingParentItems = stored.InsertMissingParentItems;
  options.UpdateExistingItems = stored.UpdateExistingItems;
  options.DisplayErrors = stored.DisplayErrors;
  options.InsertInvalidRecords = stored.InsertInvalidRecords;
  options.ErrorFileName = platform::text::ToUtf8(stored.ErrorFileName);
  options.DelimiterType = stored.DelimiterType;
  options.Delimiter = platform::text::ToUtf8(stored.Delimiter);
  options.ExcelCompatibleLineBreaks = stored.ExcelCompatibleLineBreaks;
  return options;
}
