// The document's Find And Replace window: made on first use by the user services, then only
// shown and hidden until the document goes.

#include "configurator/document/OPCDocument.h"
#include "platform/ui/core/CmdUI.h"

void COPCDocument::MapFindCommands() {
  MapCommand(kCommandFindReplace, [this] { OnFindReplace(); });
  MapUpdate(kCommandFindReplace, [this](CCmdUI& ui) { OnUpdateFindReplace(ui); });
}

void COPCDocument::OnUpdateFindReplace(CCmdUI& ui) {
  const BOOL connected = IsConnected();
  ui.Enable(connected);
  if (!connected && m_findDialog) m_findDialog->Hide();
}

void COPCDocument::ShowFindDialog() {
  if (CreateFindDialog() && m_findDialog) m_findDialog->Show();
}

BOOL COPCDocument::CreateFindDialog() {
  if (m_findDialog) return TRUE;
  IDocumentUIServices* services = GetDocumentUIServices();
  if (services != nullptr) m_findDialog = services->CreateFindReplaceWindow(*this);
  return m_findDialog ? TRUE : FALSE;
}

void COPCDocument::DestroyFindDialog() { m_findDialog.reset(); }

void COPCDocument::OnCurrentLevelChanged(DWORD, DWORD, DWORD) {
  if (m_findDialog) m_findDialog->OnLevelChanged();
}
