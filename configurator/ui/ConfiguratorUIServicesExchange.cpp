// The import and export's file dialog and CSV options.

#include "configurator/ui/CSVImportExportOpt.h"
#include "configurator/ui/ConfiguratorUIServices.h"
#include "configurator/ui/OptionSections.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/framework.h"

// The path is the dialog's starting value on the way in and the choice on the way out; after any
// answer but IDOK the caller's text is unchanged.
BOOL CConfiguratorUIServices::ChooseFile(const SExchangeFileRequest& request, std::string& path) {
  SFileDialogRequest dialog;
  dialog.save = !request.open;
  dialog.confirmOverwrite = request.overwritePrompt;
  dialog.mustExist = request.mustExist;
  dialog.title = request.title;
  dialog.defaultExtension = request.defaultExtension;
  dialog.path = path;
  // "name\npattern\n" pairs up to an empty name.
  size_t at = 0;
  // For "CSV\n*.csv\n\n" nameEnd is 3 and patternEnd 9, which gives the pair CSV and *.csv. Then
  // at is 10, where the last newline stands, so nameEnd equals at and the loop ends. A pattern
  // without its closing newline is dropped.
  while (at < request.filter.size()) {
    const size_t nameEnd = request.filter.find('\n', at);
    if (nameEnd == std::string::npos || nameEnd == at) break;
    const size_t patternEnd = request.filter.find('\n', nameEnd + 1);
    if (patternEnd == std::string::npos) break;
    dialog.filters.emplace_back(request.filter.substr(at, nameEnd - at),
                                request.filter.substr(nameEnd + 1, patternEnd - nameEnd - 1));
    at = patternEnd + 1;
  }
  // The overload that takes a dialog request, not a recursion.
  if (ChooseFile(dialog) != IDOK) return FALSE;
  path = dialog.path;
  return TRUE;
}

// Returns a copy, so options changed later do not reach a caller that already has its set.
SCsvOptions CConfiguratorUIServices::GetCsvOptions() {
  const CCSVImportExportOpt& stored = GetCSVImportExportOpt();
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
