/*
 * Holds the process-wide pointer to the user interface services and the fallbacks used when none
 * is set. DocumentMessageBox looks at the pointer on each call, while a wait cursor keeps the one
 * it found when it was made.
 */
#include "configurator/document/DocumentUIServices.h"

#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/framework.h"

namespace {

// Not owned: whoever sets it keeps the object alive and can set null to return to headless
// answers.
IDocumentUIServices* g_services = nullptr;

}  // namespace

void SetDocumentUIServices(IDocumentUIServices* services) { g_services = services; }

IDocumentUIServices* GetDocumentUIServices() { return g_services; }

int IDocumentUIServices::AskYesToAll(UINT, UINT) { return IDYES; }

int IDocumentUIServices::AskYesNoNever(UINT, UINT) { return IDYES; }

int DocumentMessageBox(const std::string& text, UINT type) {
  return g_services != nullptr ? g_services->MessageBox(text, type) : DefaultMessageBoxAnswer(type);
}

// Keeping the pointer sends the end call to the same object that got the begin call, even if the
// services are exchanged in between. That object must therefore outlive the cursor.
CDocumentWaitCursor::CDocumentWaitCursor() : services_(g_services) {
  if (services_ != nullptr) services_->BeginWaitCursor();
}

CDocumentWaitCursor::~CDocumentWaitCursor() {
  if (services_ != nullptr) services_->EndWaitCursor();
}
