#pragma once
// The application: the one object that starts and ends the program around Qt's event loop.
// Run calls InitInstance; when that answers TRUE the event loop runs until the main frame is
// gone, and ExitInstance always ends the run (also after a failed InitInstance, whose run answers
// 1 unless ExitInstance answers another code). While it runs, every input event of the process
// passes PreTranslateMessage first (an event filter on the QApplication), and OnIdle runs each
// time the event loop is about to wait.
//
// It also holds what the framework keeps for the program: the registry key and profile name of
// the profile functions (HKEY_CURRENT_USER\Software\<key>\<profile>\<section>), the recent-file
// list, the document template, the command line, and the application's commands (Exit and the
// recent files; the program maps New, Open and About to OnFileNew, OnFileOpen and its own box).
// Message boxes and file choices go to the presenters the process has installed; Run installs
// the ones that show windows where none is installed.

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/ui/core/CmdTarget.h"
#include "platform/ui/core/CommandLineInfo.h"
#include "platform/ui/core/ProfileStore.h"
#include "platform/ui/core/RecentFileList.h"

class CDocument;
class CFrameWnd;
class CSingleDocTemplate;
class QEvent;
class QObject;

// One input event as the pre-translation hook sees it: the message it stands for (WM_KEYDOWN,
// WM_LBUTTONDOWN, ...), its receiver and the event itself.
struct MSG {
  QObject* receiver;
  UINT message;
  QEvent* event;
};

class CWinApp : public CCmdTarget {
 public:
  // appName null: the string AFX_IDS_APP_TITLE.
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  // A QApplication must exist. arguments: the command line without the program's name.
  int Run(const std::vector<std::wstring>& arguments);

  virtual BOOL InitInstance();
  // Saves the recent-file list (once it was loaded); answers the exit code of the run.
  virtual int ExitInstance();
  // TRUE when the event was consumed.
  virtual BOOL PreTranslateMessage(const MSG& msg);
  virtual void OnIdle();

  // While Run's event loop runs.
  bool IsRunning() const { return m_bRunning; }
  std::wstring GetAppName() const;
  CFrameWnd* GetMainWnd() const;
  void SetMainWnd(CFrameWnd* frame);
  const std::vector<std::wstring>& GetArguments() const { return m_arguments; }

  // The profile. SetRegistryKey also makes the application's name the profile name; until a key is
  // set, reads give defaults and writes fail.
  void SetRegistryKey(LPCWSTR key);
  const std::wstring& GetRegistryKey() const { return m_strRegistryKey; }
  const std::wstring& GetProfileName() const { return m_strProfileName; }
  void SetProfileName(const std::wstring& name) { m_strProfileName = name; }
  CProfileStore GetUserProfile() const;
  UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) const;
  std::wstring GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr) const;
  BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) const;
  // entry null deletes the section, value null the value.
  BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) const;

  // Loads the recent-file list (maxFiles entries, menu texts of at most 30 characters) and the
  // framework's own "PreviewPages" of "Settings"; ExitInstance saves both.
  void LoadStdProfileSettings(UINT maxFiles);
  CRecentFileList* GetRecentFileList() const { return m_pRecentFileList.get(); }
  void AddToRecentFileList(const std::wstring& path);

  void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
  CSingleDocTemplate* GetDocTemplate() const { return m_pDocTemplate.get(); }
  CDocument* OpenDocumentFile(LPCWSTR pathName);
  void ParseCommandLine(CCommandLineInfo& info) const;
  // New or open as the command line asks; FALSE when no document could be made.
  BOOL ProcessShellCommand(const CCommandLineInfo& info);
  BOOL SaveAllModified();
  void CloseAllDocuments();

  void OnFileNew();
  void OnFileOpen();

 protected:
  // The user-interface thread's object-model apartment; FALSE when it cannot be had.
  virtual BOOL InitializeApartment();
  void OnAppExit();
  void OnOpenRecentFile(UINT id);

 private:
  class CEventFilter;

  std::wstring m_strAppName;
  std::wstring m_strRegistryKey;
  std::wstring m_strProfileName;
  std::vector<std::wstring> m_arguments;
  std::unique_ptr<CRecentFileList> m_pRecentFileList;
  UINT m_nNumPreviewPages = 0;
  std::unique_ptr<CSingleDocTemplate> m_pDocTemplate;
  CFrameWnd* m_pMainWnd = nullptr;
  bool m_apartment = false;
  int m_exitCode = 0;
  bool m_bRunning = false;
};

// The running application, or null.
CWinApp* AfxGetApp();
