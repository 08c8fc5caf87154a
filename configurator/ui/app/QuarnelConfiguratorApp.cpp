/*
 * Starts and ends the program. The constructor registers strings, the exchange, the backup and the
 * menu commands; InitInstance loads the options, adds the document template, shows the splash and
 * opens a document; ExitInstance saves the options. Order matters: the registry key and profile
 * name are set before any option is read, and the template is in place before the shell command is
 * processed.
 */
#include "configurator/ui/app/QuarnelConfiguratorApp.h"

#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/ui/dialogs/AboutDlg.h"
#include "configurator/ui/app/ActiveDatabase.h"
#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/QuarnelConfiguratorOptions.h"
#include "configurator/ui/app/SplashWnd.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/SingleDocTemplate.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr const wchar_t* kRegistryKey = L"Brevant";
constexpr const wchar_t* kServerProfileName = L"Ardentis and Ardentis";
constexpr UINT kRecentFiles = 4;

}  // namespace

CQuarnelConfiguratorApp::CQuarnelConfiguratorApp() {
  AddConfiguratorStrings();
  AddDocumentStrings();
  AddExchangeStrings();
  SetConfigurationExchange(&m_exchange);
  m_services.SetConfigurationBackup(&m_backup);
  MapCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
  MapCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  MapCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
}

CQuarnelConfiguratorApp::~CQuarnelConfiguratorApp() {
  // Clears the shared pointer only while it still refers to this object's member, so another
  // exchange registered since then stays in place.
  if (GetConfigurationExchange() == &m_exchange) SetConfigurationExchange(nullptr);
}

BOOL CQuarnelConfiguratorApp::InitInstance() {
  if (!InitializeApartment()) {
    AfxMessageBox(IDP_OLE_INIT_FAILED, MB_OK);
    return FALSE;
  }
  SetRegistryKey(kRegistryKey);
  SetServerProfileName(kServerProfileName);
  LoadStdProfileSettings(kRecentFiles);
  LoadOptionSections();
  GetQuarnelConfiguratorOptions().LoadFromProfile();
  // ExitInstance saves only when this is set. Saving unloaded options would store
  // MultiplyDlg_AddrInc as 0, since that differs from its default of 1, and overwrite the user's
  // value.
  m_bOptionsLoaded = true;

  AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      IDR_MAINFRAME,
      [this] {
        auto document = std::make_unique<CQuarnelConfiguratorDoc>();
        document->SetColumnSettingsProfile(GetUserProfile());
        return document;
      },
      [] { return new CMainFrame; },
      [] { return new CLeftView; }));

  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);
  CSplashWnd::EnableSplashScreen(cmdInfo.m_bShowSplash);
  CSplashWnd::ShowSplashScreen(nullptr, TRUE, IDB_SPLASH);

  bool fromRegistry = false;
  // Only a plain new-document start is redirected to the remembered database; any other command
  // keeps its own target, and an empty path leaves FileNew in force.
  if (cmdInfo.m_nShellCommand == CCommandLineInfo::FileNew) {
    const std::wstring startup = GetStartupDatabasePath();
    if (!startup.empty()) {
      cmdInfo.m_nShellCommand = CCommandLineInfo::FileOpen;
      cmdInfo.m_strFileName = startup;
      fromRegistry = true;
    }
  }
  if (!ProcessShellCommand(cmdInfo)) {
    if (!fromRegistry) return FALSE;
    // Only the command is switched back; m_strFileName still holds the path that failed.
    cmdInfo.m_nShellCommand = CCommandLineInfo::FileNew;
    if (!ProcessShellCommand(cmdInfo)) return FALSE;
  }

  // The unchecked cast relies on the frame made by the template's factory above, so it must follow
  // a successful shell command.
  auto* frame = static_cast<CMainFrame*>(GetMainWnd());
  frame->ReloadLanguage();
  frame->show();
  frame->repaint();
  return TRUE;
}

int CQuarnelConfiguratorApp::ExitInstance() {
  // A splash still up when the program ends goes with it.
  delete CSplashWnd::Instance();
  // A start that ended before the options were loaded has nothing to save.
  if (m_bOptionsLoaded) {
    SaveOptionSections();
    GetQuarnelConfiguratorOptions().SaveToProfile();
  }
  return CWinApp::ExitInstance();
}

BOOL CQuarnelConfiguratorApp::PreTranslateMessage(const MSG& msg) {
  // The splash sees each message first; the key press or click that closes it goes no further.
  if (CSplashWnd::PreTranslateAppMessage(msg)) return TRUE;
  return CWinApp::PreTranslateMessage(msg);
}

void CQuarnelConfiguratorApp::OnAppAbout() {
  CAboutDlg dialog(GetMainWnd());
  dialog.DoModal();
}
