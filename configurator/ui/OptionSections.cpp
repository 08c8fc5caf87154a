#include "configurator/ui/OptionSections.h"

#include "configurator/ui/ActiveDatabase.h"
#include "configurator/ui/CSVImportExportOpt.h"
#include "configurator/ui/HKLMCommonOpt.h"
#include "configurator/ui/MultiplyDlgOpt.h"
#include "configurator/ui/PositionOpt.h"
#include "configurator/ui/QuarnelConfiguratorOptions.h"
#include "configurator/ui/SettingsOpt.h"

namespace {

constexpr LCID kDefaultLocale = 1033;

// The one instance of each section.
template <typename Section>
Section& Instance() {
  static Section section;
  return section;
}

}  // namespace

CPositionOpt& GetPositionOpt() { return Instance<CPositionOpt>(); }
CSettingsOpt& GetSettingsOpt() { return Instance<CSettingsOpt>(); }
CMultiplyDlgOpt& GetMultiplyDlgOpt() { return Instance<CMultiplyDlgOpt>(); }
CCSVImportExportOpt& GetCSVImportExportOpt() { return Instance<CCSVImportExportOpt>(); }
CHKLMCommonOpt& GetHKLMCommonOpt() { return Instance<CHKLMCommonOpt>(); }
CQuarnelConfiguratorOptions& GetQuarnelConfiguratorOptions() { return Instance<CQuarnelConfiguratorOptions>(); }
CActiveDatabase& GetActiveDatabase() { return Instance<CActiveDatabase>(); }

void LoadOptionSections() {
  GetPositionOpt().Load();
  GetSettingsOpt().Load();
  GetCSVImportExportOpt().Load();
  GetMultiplyDlgOpt().Load();
  GetHKLMCommonOpt().Load();
  ReadActiveDatabasePath(GetActiveDatabase());
  GetSettingsOpt().UILocale = kDefaultLocale;
}

void SaveOptionSections() {
  GetPositionOpt().Save();
  GetSettingsOpt().Save();
  GetCSVImportExportOpt().Save();
  GetMultiplyDlgOpt().Save();
  GetHKLMCommonOpt().Save();
  if (GetActiveDatabase().IsChanged()) WriteActiveDatabasePath(GetActiveDatabase());
}

std::wstring GetStartupDatabasePath() {
  const CActiveDatabase& record = GetActiveDatabase();
  return !record.DataLinkFile.empty() ? record.DataLinkFile : record.FileName;
}
