/*
 * Owns one object per option section and moves their values between storage and memory.
 * LoadOptionSections has to run before the values are used, and SaveOptionSections writes back
 * what the program left in the same objects.
 */
#include "configurator/ui/app/OptionSections.h"

#include "configurator/ui/app/ActiveDatabase.h"
#include "configurator/ui/app/CSVImportExportOpt.h"
#include "configurator/ui/app/HKLMCommonOpt.h"
#include "configurator/ui/app/MultiplyDlgOpt.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/app/QuarnelConfiguratorOptions.h"
#include "configurator/ui/app/SettingsOpt.h"

namespace {

constexpr LCID kDefaultLocale = 1033;

// The one instance of each section.
template <typename Section>
Section& Instance() {
  // Each section type gets its own static, built on first use, so the getters do not depend on the
  // order in which other statics are set up.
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
  // This has to follow the settings' Load, so that the run starts with 1033 whatever Load left
  // there.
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
