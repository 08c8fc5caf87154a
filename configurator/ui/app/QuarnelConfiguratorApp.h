#pragma once
// The configurator's application object. InitInstance starts the program: the apartment of the
// user-interface thread, the registry key "Brevant" and the runtime's profile name, the options
// and the four recent files, the document template, the splash window, and then the database the
// command line names, else the one the runtime loads (its data link, else its file), else a new
// document. A database named on the command line that cannot be opened ends the program; a
// remembered one that cannot be opened gives way to a new document. ExitInstance saves the options
// again, unless the start ended before they were loaded.

#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "configurator/ui/app/CsvConfigurationBackup.h"
#include "configurator/ui/app/CsvImportReport.h"
#include "platform/ui/WinApp.h"

class CQuarnelConfiguratorApp : public CWinApp {
 public:
  CQuarnelConfiguratorApp();
  ~CQuarnelConfiguratorApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL PreTranslateMessage(const MSG& msg) override;

  void OnAppAbout();

 private:
  bool m_bOptionsLoaded = false;
  // What the database layer asks of the user interface, for the application's life.
  CConfiguratorUIServices m_services;
  // The CSV files of the document's export and import commands.
  CConfigurationExchange m_exchange;
  // The Find-and-Replace backup before values are replaced.
  CCsvConfigurationBackup m_backup;
  // The results dialog at the end of every CSV import.
  CCsvImportReport m_importReport;
};
