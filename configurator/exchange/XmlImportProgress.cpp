/*
 * Shows an import's progress through the document: Start opens the display, then each pass rewinds
 * the bar with NewPass and advances it with Step.
 */
#include "configurator/exchange/XmlImportProgress.h"

#include <algorithm>

#include "configurator/document/OPCDocument.h"

void CXmlImportProgress::Start(DWORD total) {
  total_ = total;
  pass_ = 0;
  handled_ = 0;
  document_.StartProgress(COPCDocument::kProgressImportPass, dialog_, total);
}

void CXmlImportProgress::NewPass() {
  ++pass_;
  handled_ = 0;
  const std::string pass = std::to_string(pass_);
  const std::string none;
  const int back = static_cast<int>(std::min(dialog_.GetPosition(), total_));
  document_.SetProgressText(dialog_, -back, &pass, &none);
}

void CXmlImportProgress::Step(const std::string& elementName) {
  const std::string pass = std::to_string(pass_);
  document_.SetProgressText(dialog_, 1, &pass, &elementName);
  // Counted after the call above, so an element at which it throws is not in Handled().
  ++handled_;
}
