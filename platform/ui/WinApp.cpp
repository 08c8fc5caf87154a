#include "platform/ui/WinApp.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/com/objbase.h"
#include "platform/ui/FileDialogChooser.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/SingleDocTemplate.h"
#include "platform/ui/WidgetMessageBoxPresenter.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/FileChooser.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

CWinApp* g_app = nullptr;

constexpr size_t kRecentFileDisplayLength = 30;

// The message a key or mouse-button press stands for; WM_NULL for every other event.
UINT MessageOf(const QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
      return (static_cast<const QKeyEvent&>(event).modifiers() & Qt::AltModifier) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress: {
      const bool client = event.type() == QEvent::MouseButtonPress;
      switch (static_cast<const QMouseEvent&>(event).button()) {
        case Qt::LeftButton:
          return client ? WM_LBUTTONDOWN : WM_NCLBUTTONDOWN;
        case Qt::RightButton:
          return client ? WM_RBUTTONDOWN : WM_NCRBUTTONDOWN;
        case Qt::MiddleButton:
          return client ? WM_MBUTTONDOWN : WM_NCMBUTTONDOWN;
        default:
          return WM_NULL;
      }
    }
    default:
      return WM_NULL;
  }
}

// Installs a presenter for the time of a run unless the process has one already.
template <typename Presenter, typename Interface>
class ScopedDefault {
 public:
  ScopedDefault(Interface* (*get)(), Interface* (*set)(Interface*)) : set_(set) {
    if (get() == nullptr) {
      presenter_ = std::make_unique<Presenter>();
      set_(presenter_.get());
    }
  }
  ~ScopedDefault() {
    if (presenter_) set_(nullptr);
  }

 private:
  Interface* (*set_)(Interface*);
  std::unique_ptr<Presenter> presenter_;
};

}  // namespace

class CWinApp::CEventFilter : public QObject {
 public:
  explicit CEventFilter(CWinApp& app) : app_(app) {}

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // Only input from the window system, as only queued messages are pre-translated: a key the
    // program sends a control itself goes straight to it.
    if (!event->spontaneous()) return false;
    const UINT message = MessageOf(*event);
    return message != WM_NULL && app_.PreTranslateMessage(MSG{receiver, message, event});
  }

 private:
  CWinApp& app_;
};

CWinApp* AfxGetApp() { return g_app; }

CWinApp::CWinApp(LPCWSTR appName) : m_strAppName(appName != nullptr ? appName : L"") {
  g_app = this;
  MapCommand(ID_APP_EXIT, [this] { OnAppExit(); });
  MapCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](UINT id) { OnOpenRecentFile(id); });
  // The placeholder of an empty list stays disabled.
  MapUpdate(ID_FILE_MRU_FILE1,
            [this](CCmdUI& ui) { ui.Enable(m_pRecentFileList && m_pRecentFileList->GetSize() > 0); });
}

CWinApp::~CWinApp() {
  m_pDocTemplate.reset();
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run(const std::vector<std::wstring>& arguments) {
  m_arguments = arguments;
  m_exitCode = 0;
  const ScopedDefault<CWidgetMessageBoxPresenter, IMessageBoxPresenter> boxes(GetMessageBoxPresenter,
                                                                             SetMessageBoxPresenter);
  const ScopedDefault<CFileDialogChooser, IFileChooser> chooser(GetFileChooser, SetFileChooser);
  CEventFilter filter(*this);
  qApp->installEventFilter(&filter);
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &filter,
                   [this] { OnIdle(); });

  if (InitInstance()) {
    m_bRunning = true;
    m_exitCode = QApplication::exec();
    m_bRunning = false;
  } else {
    m_exitCode = 1;
  }
  // Whatever ended the loop, the documents and the main frame end before the application.
  CloseAllDocuments();
  delete m_pMainWnd;
  const int code = ExitInstance();
  qApp->removeEventFilter(&filter);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return code;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() {
  if (m_pRecentFileList) {
    const CProfileStore profile = GetUserProfile();
    m_pRecentFileList->WriteList(profile);
    if (m_nNumPreviewPages != 0) profile.WriteInt(L"Settings", L"PreviewPages", m_nNumPreviewPages);
  }
  if (m_apartment) {
    CoUninitialize();
    m_apartment = false;
  }
  return m_exitCode;
}

BOOL CWinApp::PreTranslateMessage(const MSG&) { return FALSE; }

void CWinApp::OnIdle() {
  if (m_pMainWnd != nullptr) m_pMainWnd->OnIdleUpdateCmdUI();
}

std::wstring CWinApp::GetAppName() const {
  return m_strAppName.empty() ? LoadResString(AFX_IDS_APP_TITLE) : m_strAppName;
}

CFrameWnd* CWinApp::GetMainWnd() const { return m_pMainWnd; }

void CWinApp::SetMainWnd(CFrameWnd* frame) { m_pMainWnd = frame; }

void CWinApp::SetRegistryKey(LPCWSTR key) {
  m_strRegistryKey = key != nullptr ? key : L"";
  m_strProfileName = GetAppName();
}

CProfileStore CWinApp::GetUserProfile() const {
  return CProfileStore(HKEY_CURRENT_USER, m_strRegistryKey, m_strProfileName);
}

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) const {
  return GetUserProfile().GetInt(section, entry, static_cast<UINT>(defaultValue));
}

std::wstring CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) const {
  return GetUserProfile().GetString(section, entry, defaultValue);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) const {
  return GetUserProfile().WriteInt(section, entry, static_cast<UINT>(value));
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) const {
  return GetUserProfile().WriteString(section, entry, value);
}

void CWinApp::LoadStdProfileSettings(UINT maxFiles) {
  m_pRecentFileList = std::make_unique<CRecentFileList>(maxFiles, kRecentFileDisplayLength);
  m_pRecentFileList->ReadList(GetUserProfile());
  m_nNumPreviewPages = GetProfileInt(L"Settings", L"PreviewPages", 0);
}

void CWinApp::AddToRecentFileList(const std::wstring& path) {
  if (m_pRecentFileList) m_pRecentFileList->Add(path);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) {
  m_pDocTemplate = std::move(docTemplate);
}

CDocument* CWinApp::OpenDocumentFile(LPCWSTR pathName) {
  return m_pDocTemplate ? m_pDocTemplate->OpenDocumentFile(pathName) : nullptr;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const { info.ParseCommandLine(m_arguments); }

BOOL CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
  if (info.m_nShellCommand == CCommandLineInfo::FileOpen) return OpenDocumentFile(info.m_strFileName.c_str()) != nullptr;
  if (!OnCmdMsg(ID_FILE_NEW, Call::Execute, nullptr)) OnFileNew();
  return m_pMainWnd != nullptr;
}

BOOL CWinApp::SaveAllModified() { return m_pDocTemplate ? m_pDocTemplate->SaveAllModified() : TRUE; }

void CWinApp::CloseAllDocuments() {
  if (m_pDocTemplate) m_pDocTemplate->CloseAllDocuments();
}

void CWinApp::OnFileNew() {
  if (m_pDocTemplate) m_pDocTemplate->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
  std::wstring path;
  if (ChooseFileToOpen(LoadResString(AFX_IDS_OPENFILE), LoadResString(AFX_IDS_ALLFILTER), path))
    OpenDocumentFile(path.c_str());
}

BOOL CWinApp::InitializeApartment() {
  m_apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  return m_apartment ? TRUE : FALSE;
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd != nullptr) m_pMainWnd->close();
}

void CWinApp::OnOpenRecentFile(UINT id) {
  if (!m_pRecentFileList) return;
  const size_t index = id - ID_FILE_MRU_FILE1;
  if (index >= m_pRecentFileList->GetSize()) return;
  // A copy: opening reorders the list.
  const std::wstring path = (*m_pRecentFileList)[index];
  if (OpenDocumentFile(path.c_str()) == nullptr) m_pRecentFileList->Remove(index);
}
