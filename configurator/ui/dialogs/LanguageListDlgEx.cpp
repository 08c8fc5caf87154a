#include "configurator/ui/dialogs/LanguageListDlgEx.h"

#include "configurator/ui/app/MachineRegistry.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/framework.h"

CLanguageListDlgEx::CLanguageListDlgEx(QWidget* parent, LCID initialLocale, BOOL store, UINT helpId)
    : OLanguageListDlg(parent, initialLocale, helpId), m_bStore(store) {}

void CLanguageListDlgEx::OnOK() {
  if (!LoadChosenLocale()) return;
  if (m_bStore) {
    WriteMachineAppInt(COPCMainFrame::GetLocaleSection(), COPCMainFrame::GetLocaleEntry(),
                       static_cast<int>(m_selectedLocale));
    // The one window that shows the language is ours: it reloads now rather than on a broadcast.
    if (CWinApp* app = AfxGetApp(); app != nullptr)
      if (auto* frame = dynamic_cast<COPCMainFrame*>(app->GetMainWnd()); frame != nullptr) frame->ReloadLanguage();
  }
  EndDialog(IDOK);
}
