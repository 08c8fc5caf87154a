#pragma once
// What the layers below the user interface need of it, over the framework: the database layer's
// and the document's boxes, file dialogs, wait cursor, texts, options and locale, its dialogs, the errors
// dialog, the main frame's calls, and the import and export's file dialog and CSV options. The
// application installs one instance for its run.

#include "configurator/database/DatabaseUIServices.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/exchange/ExchangeUI.h"

class IConfigurationBackup;

class CConfiguratorUIServices : public IDatabaseUIServices, public IDocumentUIServices, public IExchangeUI {
 public:
  CConfiguratorUIServices();
  ~CConfiguratorUIServices();
  CConfiguratorUIServices(const CConfiguratorUIServices&) = delete;
  CConfiguratorUIServices& operator=(const CConfiguratorUIServices&) = delete;

  // IDatabaseUIServices
  int MessageBox(const std::string& text, UINT type) override;
  int ChooseFile(SFileDialogRequest& request) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  bool LoadString(UINT id, std::string& text) override;
  bool ForceUseMDBTemplateFile() override;
  SCompactSettings GetCompactSettings() override;
  void SetCompactSettings(const SCompactSettings& settings) override;
  LCID GetLocaleId() override;
  std::string GetApplicationName() override;
  // The confirmation dialog under the main window; true for OK.
  bool ConfirmDatabaseUpgrade(const std::string& dataSourceName) override;

  // IDocumentUIServices
  void ShowErrorsDialog(const std::string& message, const std::vector<COleDBErrorInfo>& records) override;
  int AskYesToAll(UINT captionId, UINT messageId) override;
  int AskYesNoNever(UINT captionId, UINT messageId) override;
  int GetSetting(EDocumentSetting setting) override;
  void SetSetting(EDocumentSetting setting, int value) override;
  bool HasMainFrame() override;
  bool IsFrameBusy() override;
  bool HasTagView() override;
  BOOL ApplyTagViewChanges() override;
  std::string GetRightPaneViewClass() override;
  void PostShowRightPane(const std::string& upperClass, const std::string& lowerClass) override;
  void PostLevelSelected() override;
  void PostCommand(UINT command, ECommandTarget target) override;
  void ResetDynaMenus(const std::string& tableName, BOOL rebuild) override;
  void ActivateTreeView() override;
  void ActivateListView() override;
  int GetActiveViewKind() override;
  void OnMonitorLost() override;
  void AddToRecentFileList(const std::string& path) override;
  // Over QClipboard; the confirmations of cuts and moving drags are read from the event loop.
  bool SetClipboard(const std::shared_ptr<CClipboardOffer>& offer) override;
  std::unique_ptr<IClipboardData> GetClipboard() override;
  void WatchPasteConfirmations() override;
  void InitialUpdateFrame(CDocument* document, BOOL makeVisible) override;
  std::unique_ptr<IProgressWindow> CreateProgressWindow() override;
  // The runtime's OPC Data Access client, with the monitor's update rate and the locale.
  std::unique_ptr<IMonitorConnection> CreateMonitorConnection() override;
  int RunCompactRepairDialog(SCompactRepairChoice& choice) override;
  BOOL RunMultiplyDialog(CMultiplyDlg& dialog) override;
  void ShowConnectionProperties(IDBInitialize* dataSource, const std::string& displayName) override;
  // Under the main window; its backup goes through the export set here (none: nothing exported).
  std::unique_ptr<IFindReplaceWindow> CreateFindReplaceWindow(COPCDocument& document) override;
  void SetConfigurationBackup(IConfigurationBackup* backup) { m_backup = backup; }

  // IExchangeUI: a plain file dialog (without the CSV options panel) and the options as they stand.
  BOOL ChooseFile(const SExchangeFileRequest& request, std::string& path) override;
  BOOL ChooseXmlImportFile(const SExchangeFileRequest& request, std::string& path, SXmlImportOptions& options) override;
  SCsvOptions GetCsvOptions() override;

 private:
  IConfigurationBackup* m_backup = nullptr;
};
