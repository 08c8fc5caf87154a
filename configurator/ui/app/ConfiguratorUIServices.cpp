/*
 * Serves the database, document and exchange layers by passing their calls on to the framework,
 * the option sections, the dialogs and the main frame. The constructor registers the object with
 * all three layers, and the destructor withdraws it. Texts change here between the lower layers'
 * UTF-8 and the framework's wide strings. The main frame is looked up at every call that needs it
 * rather than kept, and without one such a call does nothing or returns a neutral answer, so the
 * document can work without a window.
 */
#include "configurator/ui/app/ConfiguratorUIServices.h"

#include "configurator/document/DataItemMultiplyDlg.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/monitor/OPCServerConnect.h"
#include "configurator/ui/dialogs/CompactRepairDlg.h"
#include "configurator/ui/dialogs/DBPropertiesDlg.h"
#include "configurator/ui/dialogs/DataItemMultiplyDialog.h"
#include "configurator/ui/dialogs/ErrorsDialog.h"
#include "configurator/ui/app/HKLMCommonOpt.h"
#include "configurator/ui/dialogs/MultiplyDialog.h"
#include "configurator/ui/dialogs/ProgressWindow.h"
#include "configurator/ui/dialogs/SearchReplaceDlg.h"
#include "configurator/ui/dialogs/StartDBUpgradeDlg.h"
#include "configurator/ui/forms/TagView.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/dialogs/YesNoNeverMsgBox.h"
#include "platform/kernel/text.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/FileChooser.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"

namespace {

std::wstring Wide(const std::string& text) { return platform::text::ToWide(text); }
std::string Narrow(const std::wstring& text) { return platform::text::ToUtf8(text); }

// The parent of the services' dialogs and windows.
QWidget* MainWindow() {
  // Null while there is no application object or no main window; the dialogs then get a null
  // parent.
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->GetMainWnd() : nullptr;
}

COPCMainFrame* MainFrame() {
  const CWinApp* app = AfxGetApp();
  // The cast makes a main window of another class count as no frame, so callers need a single null
  // test for all these cases.
  return app != nullptr ? dynamic_cast<COPCMainFrame*>(app->GetMainWnd()) : nullptr;
}

}  // namespace

CConfiguratorUIServices::CConfiguratorUIServices() {
  SetDatabaseUIServices(this);
  SetDocumentUIServices(this);
  SetExchangeUI(this);
}

CConfiguratorUIServices::~CConfiguratorUIServices() {
  // Each registration is cleared only while it is still this object's, so that a service installed
  // later is not removed by the end of an earlier one.
  if (GetDatabaseUIServices() == this) SetDatabaseUIServices(nullptr);
  if (GetDocumentUIServices() == this) SetDocumentUIServices(nullptr);
  if (GetExchangeUI() == this) SetExchangeUI(nullptr);
}

int CConfiguratorUIServices::MessageBox(const std::string& text, UINT type) { return AfxMessageBox(Wide(text), type); }

// request.path works both ways: it goes in as the dialog's starting path and comes back as the
// chosen one. On cancel the request is left unchanged.
int CConfiguratorUIServices::ChooseFile(SFileDialogRequest& request) {
  CFileDialogRequest dialog;
  dialog.save = request.save ? TRUE : FALSE;
  dialog.confirmOverwrite = request.confirmOverwrite ? TRUE : FALSE;
  dialog.title = Wide(request.title);
  dialog.defaultExtension = Wide(request.defaultExtension);
  dialog.path = Wide(request.path);
  // Builds one string with ";;" between the filters. "CSV files" with the pattern "*.csv" becomes
  // "CSV files (*.csv)"; a description that already has a parenthesis is taken as it is and its
  // pattern is not added.
  for (const auto& [description, pattern] : request.filters) {
    if (!dialog.filter.empty()) dialog.filter += L";;";
    // Qt takes the patterns from the description's parentheses.
    dialog.filter += Wide(description.find('(') == std::string::npos ? description + " (" + pattern + ")" : description);
  }
  if (!::ChooseFile(dialog)) return IDCANCEL;
  request.path = Narrow(dialog.path);
  return IDOK;
}

// Without the :: this method would call itself without end; the same holds for EndWaitCursor().
void CConfiguratorUIServices::BeginWaitCursor() { ::BeginWaitCursor(); }

void CConfiguratorUIServices::EndWaitCursor() { ::EndWaitCursor(); }

bool CConfiguratorUIServices::LoadString(UINT id, std::string& text) {
  std::wstring wide;
  // The text is replaced whether or not the id is found, so callers must go by the result to
  // recognize a missing entry.
  const bool found = CStringTable::Instance().Load(id, wide) != FALSE;
  text = Narrow(wide);
  return found;
}

bool CConfiguratorUIServices::ForceUseMDBTemplateFile() { return GetHKLMCommonOpt().ForceUseMDBTemplateFile != 0; }

SCompactSettings CConfiguratorUIServices::GetCompactSettings() {
  const CSettingsOpt& options = GetSettingsOpt();
  // The values are matched by position, so their order must stay mode, database, user name, blank
  // password flag, compact original flag. SetCompactSettings() is the counterpart, and a new
  // setting belongs in both.
  return SCompactSettings{static_cast<int>(options.CompactingMode), Narrow(options.CompactDatabase),
                          Narrow(options.CompactDatabaseUserName), options.CompactDatabaseUseBlankPwd != 0,
                          options.CompactOriginalDB != 0};
}

void CConfiguratorUIServices::SetCompactSettings(const SCompactSettings& settings) {
  CSettingsOpt& options = GetSettingsOpt();
  options.CompactingMode = settings.mode;
  options.CompactDatabase = Wide(settings.database);
  options.CompactDatabaseUserName = Wide(settings.userName);
  options.CompactDatabaseUseBlankPwd = settings.useBlankPassword ? TRUE : FALSE;
  options.CompactOriginalDB = settings.compactOriginal ? TRUE : FALSE;
}

LCID CConfiguratorUIServices::GetLocaleId() {
  const LCID locale = GetSettingsOpt().UILocale;
  // A stored locale of 0 counts as not set and gives way to the fixed one, so callers, the monitor
  // connection among them, do not get 0.
  return locale != 0 ? locale : 0x409;
}

std::string CConfiguratorUIServices::GetApplicationName() {
  const CWinApp* app = AfxGetApp();
  // The string table's title stands in while there is no application object to ask.
  return Narrow(app != nullptr ? app->GetAppName() : LoadResString(AFX_IDS_APP_TITLE));
}

bool CConfiguratorUIServices::ConfirmDatabaseUpgrade(const std::string& dataSourceName) {
  CStartDBUpgradeDlg dialog(MainWindow());
  return dialog.ShowPrompt(dataSourceName);
}

void CConfiguratorUIServices::ShowErrorsDialog(const std::string& message, const std::vector<COleDBErrorInfo>& records) {
  CErrorsDialog dialog(message, records, MainWindow());
  dialog.DoModal();
}

int CConfiguratorUIServices::AskYesToAll(UINT captionId, UINT messageId) {
  return ShowYesToAllMessageBox(captionId, messageId, MainWindow());
}

int CConfiguratorUIServices::AskYesNoNever(UINT captionId, UINT messageId) {
  return ShowYesNoNeverMessageBox(captionId, messageId, MainWindow());
}

int CConfiguratorUIServices::GetSetting(EDocumentSetting setting) {
  const CSettingsOpt& options = GetSettingsOpt();
  // The switch has no default label, which lets a compiler warn when a setting is added to the
  // enumeration but not here.
  switch (setting) {
    case EDocumentSetting::kDetailsView:
      return options.DetailsView;
    case EDocumentSetting::kListView:
      return options.ListView;
    case EDocumentSetting::kAutoApplyChanges:
      return options.AutoApplyChanges;
    case EDocumentSetting::kItemHashTableSize:
      return options.ItemHashTableSize;
    case EDocumentSetting::kLevelHashTableSize:
      return options.LevelHashTableSize;
  }
  // Reached only with a value that none of the cases names.
  return 0;
}

void CConfiguratorUIServices::SetSetting(EDocumentSetting setting, int value) {
  CSettingsOpt& options = GetSettingsOpt();
  // A setting without a case is ignored and the caller is not told. Keep the cases in step with
  // GetSetting(), or a value could be written and never read back.
  switch (setting) {
    case EDocumentSetting::kDetailsView:
      options.DetailsView = value;
      break;
    case EDocumentSetting::kListView:
      options.ListView = value;
      break;
    case EDocumentSetting::kAutoApplyChanges:
      options.AutoApplyChanges = value;
      break;
    case EDocumentSetting::kItemHashTableSize:
      options.ItemHashTableSize = value;
      break;
    case EDocumentSetting::kLevelHashTableSize:
      options.LevelHashTableSize = value;
      break;
  }
}

bool CConfiguratorUIServices::HasMainFrame() { return MainFrame() != nullptr; }

bool CConfiguratorUIServices::IsFrameBusy() {
  const COPCMainFrame* frame = MainFrame();
  // No frame counts as not busy, so work without a window is not held up.
  return frame != nullptr && frame->AreCommandsDisabled();
}

bool CConfiguratorUIServices::HasTagView() {
  const COPCMainFrame* frame = MainFrame();
  return frame != nullptr && frame->GetDialogView() != nullptr;
}

BOOL CConfiguratorUIServices::ApplyTagViewChanges() {
  const COPCMainFrame* frame = MainFrame();
  auto* form = frame != nullptr ? dynamic_cast<CTagView*>(frame->GetDialogView()) : nullptr;
  // FALSE can mean no frame, a dialog view that is missing or is no CTagView, or that
  // ApplyChanges() itself returned FALSE.
  return form != nullptr ? form->ApplyChanges() : FALSE;
}

std::string CConfiguratorUIServices::GetRightPaneViewClass() {
  // The list's, whatever the upper pane shows now: the class the right-hand side returns to.
  const COPCMainFrame* frame = MainFrame();
  // The class travels as a name, since the interface passes view classes as strings;
  // PostShowRightPane() turns such names back into classes.
  return frame != nullptr ? frame->GetViewClassName(frame->GetListViewClass()) : std::string();
}

void CConfiguratorUIServices::PostShowRightPane(const std::string& upperClass, const std::string& lowerClass) {
  // A class the frame cannot make (a form still to come) gives its place to the other.
  if (COPCMainFrame* frame = MainFrame(); frame != nullptr)
    frame->PostShowRightPane(frame->FindViewClass(upperClass), frame->FindViewClass(lowerClass));
}

void CConfiguratorUIServices::PostLevelSelected() {
  if (COPCMainFrame* frame = MainFrame(); frame != nullptr) frame->PostLevelSelected();
}

void CConfiguratorUIServices::PostCommand(UINT command, ECommandTarget target) {
  COPCMainFrame* frame = MainFrame();
  if (frame == nullptr) return;
  CView* view = nullptr;
  // The target is resolved to a view during this call, so a later change of the active view does
  // not alter which view is handed to the frame.
  switch (target) {
    case ECommandTarget::kTreeView:
      view = frame->GetTreeView();
      break;
    case ECommandTarget::kListView:
      view = frame->GetListView();
      break;
    case ECommandTarget::kActiveView:
      // With no active view the list view takes the command.
      view = frame->GetActiveView() != nullptr ? frame->GetActiveView() : frame->GetListView();
      break;
  }
  // A view that does not exist drops the command without notice.
  if (view != nullptr) frame->PostCommandTo(view, command);
}

void CConfiguratorUIServices::ResetDynaMenus(const std::string& tableName, BOOL rebuild) {
  if (COPCMainFrame* frame = MainFrame(); frame != nullptr) frame->ResetDynaMenus(tableName, rebuild);
}

void CConfiguratorUIServices::ActivateTreeView() {
  if (COPCMainFrame* frame = MainFrame(); frame != nullptr) frame->ActivateTreeView();
}

void CConfiguratorUIServices::ActivateListView() {
  if (COPCMainFrame* frame = MainFrame(); frame != nullptr) frame->ActivateListView();
}

int CConfiguratorUIServices::GetActiveViewKind() {
  const COPCMainFrame* frame = MainFrame();
  const CView* active = frame != nullptr ? frame->GetActiveView() : nullptr;
  // This also covers a missing frame, because active is null then; the lines below can therefore
  // use frame without another test.
  if (active == nullptr) return COPCDocument::kViewKindNone;
  if (active == frame->GetListView()) return COPCDocument::kViewKindList;
  if (active == frame->GetTreeView()) return COPCDocument::kViewKindTree;
  // An active view that is neither the list nor the tree, such as a form, is reported as none.
  return COPCDocument::kViewKindNone;
}

void CConfiguratorUIServices::OnMonitorLost() {
  if (COPCMainFrame* frame = MainFrame(); frame != nullptr) frame->OnMonitorLost();
}

void CConfiguratorUIServices::AddToRecentFileList(const std::string& path) {
  if (CWinApp* app = AfxGetApp(); app != nullptr) app->AddToRecentFileList(Wide(path));
}

// Both arguments are ignored: whichever document asks, it is the application's main window that is
// updated.
void CConfiguratorUIServices::InitialUpdateFrame(CDocument*, BOOL) {
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->GetMainWnd() != nullptr) app->GetMainWnd()->InitialUpdateFrame();
}

std::unique_ptr<IProgressWindow> CConfiguratorUIServices::CreateProgressWindow() {
  return std::make_unique<CProgressWindow>();
}

std::unique_ptr<IMonitorConnection> CConfiguratorUIServices::CreateMonitorConnection() {
  SMonitorSettings settings;
  // The update rate and locale are read from the options at the moment the connection is created.
  settings.updateRate = GetSettingsOpt().UpdateRate;
  settings.localeID = GetLocaleId();
  return std::make_unique<COPCServerConnect>(settings);
}

int CConfiguratorUIServices::RunCompactRepairDialog(SCompactRepairChoice& choice) {
  CCompactRepairDlg dialog(MainWindow());
  // connectedOffered is the caller's input and must reach the dialog before it runs; the other
  // members of choice are results.
  dialog.m_connected = choice.connectedOffered;
  const int answer = dialog.DoModalRemembered();
  // Any answer but OK leaves choice as the caller passed it, so its fields mean something only
  // after IDOK.
  if (answer != IDOK) return answer;
  choice.mode = dialog.Choice();
  choice.path = dialog.OtherPath();
  choice.userName = dialog.UserName();
  choice.password = dialog.Password();
  choice.backup = dialog.Backup();
  return answer;
}

BOOL CConfiguratorUIServices::RunMultiplyDialog(CMultiplyDlg& values) {
  // The dialog by the values' kind: a data item's has the address child.
  std::unique_ptr<CMultiplyDialog> dialog;
  // The special kind has to be tested first: every argument fits the general dialog, and a data
  // item would get it without the address child.
  if (auto* dataItem = dynamic_cast<CDataItemMultiplyDlg*>(&values))
    dialog = std::make_unique<CDataItemMultiplyDialog>(*dataItem, MainWindow());
  else
    dialog = std::make_unique<CMultiplyDialog>(values, MainWindow());
  return dialog->Run() == IDOK ? TRUE : FALSE;
}

void CConfiguratorUIServices::ShowConnectionProperties(IDBInitialize* dataSource, const std::string& displayName) {
  CDBPropertiesDlg dialog(MainWindow());
  dialog.ShowForDataSource(dataSource, displayName);
}

std::unique_ptr<IFindReplaceWindow> CConfiguratorUIServices::CreateFindReplaceWindow(COPCDocument& document) {
  // The backup is passed as it stands now, so SetConfigurationBackup() has to come before the
  // window is created.
  return std::make_unique<CSearchReplaceDlg>(document, m_backup, MainWindow());
}
