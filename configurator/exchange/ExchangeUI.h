#pragma once
// What the import and export need of the user interface besides message boxes (which go through
// the document's user services): the file dialog and the options of the CSV files. The program
// installs one (SetExchangeUI); tests fake it. Without one every dialog is cancelled and the
// options keep their defaults.

#include <string>

#include "platform/kernel/types.h"

// What a file dialog of the exchange shows; the CSV file hooks may change it before it is shown.
struct SExchangeFileRequest {
  bool open = true;
  std::string title;             // empty: the system's
  std::string filter;            // "name\npattern\n" pairs, ended by an empty pair
  std::string defaultExtension;  // without the dot
  bool overwritePrompt = false;
  bool mustExist = false;
  bool csvOptions = false;  // the panel of the CSV options
  bool errorFileControls = false;
  bool missingParentsControl = false;
};

// The options of "CSVImportExportOptions".
struct SCsvOptions {
  BOOL InsertNewItems = 0;
  BOOL InsertMissingParentItems = 0;
  BOOL UpdateExistingItems = 0;
  BOOL DisplayErrors = 0;
  BOOL InsertInvalidRecords = 0;
  std::string ErrorFileName;
  LONG DelimiterType = 0;  // 0 Tab, 1 comma, 2 the first character of Delimiter
  std::string Delimiter;
  BOOL ExcelCompatibleLineBreaks = 0;
};

// The two choices of the XML import's file dialog; at least one is set when the dialog ends with OK.
struct SXmlImportOptions {
  BOOL createNewItems = TRUE;
  BOOL updateExistingItems = TRUE;
};

class IExchangeUI {
 public:
  // Shows the dialog with path as the initial name; TRUE with the chosen path, FALSE when cancelled.
  virtual BOOL ChooseFile(const SExchangeFileRequest& request, std::string& path) = 0;
  // The XML import's open dialog with its two check boxes, which start as options are and give
  // them back on OK. Without a dialog of its own, the plain one and the options unchanged.
  virtual BOOL ChooseXmlImportFile(const SExchangeFileRequest& request, std::string& path, SXmlImportOptions&) {
    return ChooseFile(request, path);
  }
  virtual SCsvOptions GetCsvOptions() = 0;

 protected:
  ~IExchangeUI() = default;
};

// The options of the installed user interface; the defaults without one.
SCsvOptions CurrentCsvOptions();
// The delimiter the options choose: Tab, comma, or the first character of Delimiter (comma when empty).
char CsvOptionsDelimiter(const SCsvOptions& options);

// A request's filter as Qt's file dialogs take it: "name (pattern)" entries joined by ";;".
std::string ExchangeQtFilter(const std::string& filter);

void SetExchangeUI(IExchangeUI* ui);
IExchangeUI* GetExchangeUI();
