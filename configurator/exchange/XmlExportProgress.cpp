/*
 * Feeds the document's progress display with the row total, then with each object's location path
 * as the walk reaches it.
 */
#include "configurator/exchange/XmlExportProgress.h"

#include "configurator/document/OPCDocument.h"

void CXmlExportProgress::Start(DWORD total) {
  document_.StartProgress(COPCDocument::kProgressExportItems, dialog_, total);
}

void CXmlExportProgress::Step(CTagItem* item) {
  const std::string location = document_.GetItemLocationPath(item);
  document_.SetProgressText(dialog_, 1, &location, nullptr);
}
