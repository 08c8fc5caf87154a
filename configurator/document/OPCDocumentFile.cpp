// The File menu's New, Open and Save As: the document is a database, so each makes, opens or
// copies one through the connection and then reads the tree again.

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/framework.h"

// New and Open stay with the application's map until the main window routes them here: the
// application's New is also its start without a database.
void COPCDocument::MapFileCommands() {
  MapCommand(kCommandFileSaveAs, [this] { OnFileSaveAs(); });
  MapUpdate(kCommandFileSaveAs, [this](CCmdUI& ui) { OnUpdateFileSaveAs(ui); });
}

void COPCDocument::RefreshFrame(BOOL makeVisible) {
  IDocumentUIServices* services = GetDocumentUIServices();
  if (services != nullptr && services->HasMainFrame()) services->InitialUpdateFrame(this, makeVisible);
}

// None of them while a running operation lets events through: its objects would go with the
// contents it works on.
void COPCDocument::OnFileNew() {
  if (CProgressDlg::IsPumping()) return;
  const BOOL wasConnected = IsConnected();
  if (CreateNewDatabase() || IsConnected() != wasConnected) {
    ResetDocument(TRUE);
    RefreshFrame(TRUE);
  }
}

void COPCDocument::OnFileOpen() {
  if (CProgressDlg::IsPumping()) return;
  bool opened = false;
  bool failed = false;
  for (;;) {
    std::string path;
    opened = BrowseAndOpenDatabase(path) != FALSE;
    if (opened || path.empty()) break;
    // The failed attempt closed the connection the document had.
    failed = true;
    if (DocumentMessageBox(FormatDatabaseString(50004, {path}), MB_YESNO | MB_ICONQUESTION) != IDYES) break;
  }
  if (opened || failed) {
    ResetDocument(TRUE);
    RefreshFrame(TRUE);
  }
}

void COPCDocument::OnFileSaveAs() {
  if (CProgressDlg::IsPumping()) return;
  const BOOL wasConnected = IsConnected();
  if (SaveDatabaseAs() || IsConnected() != wasConnected) {
    ResetDocument(TRUE);
    RefreshFrame(TRUE);
  }
}

void COPCDocument::OnUpdateFileSaveAs(CCmdUI& ui) { ui.Enable(IsConnected() && !m_dbAccess.IsFromDataLink()); }
