#include "configurator/ui/app/CsvConfigurationBackup.h"

#include "configurator/document/OPCDocument.h"
#include "configurator/exchange/OPCCsvFileEx.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/StringTable.h"

// The file dialog takes the active window (the Find-and-Replace window) as its parent.
void CCsvConfigurationBackup::ExportAll(const std::vector<UINT>& objectTypes, UINT titleId, QWidget*) {
  COPCDocument* document = GetCurrentDocument();
  if (document == nullptr) return;
  COPCCsvFileEx file(0);
  file.ExportAll(*document, &objectTypes, platform::text::ToUtf8(LoadResString(titleId)));
}
