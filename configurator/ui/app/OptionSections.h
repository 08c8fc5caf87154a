#pragma once
// The option sections' one instance each, and their loading at start-up and saving at exit.
// Between the two the values live in memory: the windows and dialogs read and change them in place.

#include <string>

class CActiveDatabase;
class CCSVImportExportOpt;
class CHKLMCommonOpt;
class CMultiplyDlgOpt;
class CPositionOpt;
class CQuarnelConfiguratorOptions;
class CSettingsOpt;

CPositionOpt& GetPositionOpt();
CSettingsOpt& GetSettingsOpt();
CMultiplyDlgOpt& GetMultiplyDlgOpt();
CCSVImportExportOpt& GetCSVImportExportOpt();
CHKLMCommonOpt& GetHKLMCommonOpt();
// Loaded and saved by the application, not by the two functions below.
CQuarnelConfiguratorOptions& GetQuarnelConfiguratorOptions();
CActiveDatabase& GetActiveDatabase();

// The user sections, the machine section and the active database; the user-interface locale
// becomes 1033.
void LoadOptionSections();
// The same sections; the active database only when this run changed it and has not written it.
void SaveOptionSections();

// The database the runtime loads: the data link when one is set, else the file; empty for none.
std::wstring GetStartupDatabasePath();
