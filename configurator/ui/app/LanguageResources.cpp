/*
 * Switches the user-interface language by finding a catalog file beside the program, comparing its
 * resource version with the program's and installing it, with the help file following along.
 * LoadLanguageResources drives this: it takes the candidates from CatalogCandidates, opens the
 * first usable one and installs it or stays with English. The program path and the help file path
 * are shared state in function statics; setting the first clears the second, so
 * SetProgramModulePath belongs before the first language switch. The remaining functions name
 * locales for display, from the locale table and Qt.
 */
#include "configurator/ui/app/LanguageResources.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "configurator/database/ModuleVersion.h"
#include "configurator/ui/app/LanguageCatalog.h"
#include "configurator/ui/app/LocaleTable.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "platform/kernel/system.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/ResourceCatalog.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr LCID kEnglishUS = 1033;
constexpr UINT kResourceTooOld = 40301;
constexpr size_t kMaxMessage = 512;
const wchar_t kCatalogExtension[] = L".qm";

std::wstring& ProgramModulePath() {
  static std::wstring path;
  return path;
}

std::wstring& HelpFilePath() {
  static std::wstring path;
  return path;
}

// A path that fills the whole buffer may have been cut off, so it gives an empty result, just as a
// failure (length 0) does.
std::wstring RunningProgramPath() {
  std::wstring path(4096, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  return path;
}

// Without the extension of its file name; a dot in a folder's name is no extension.
std::wstring StripExtension(const std::wstring& path) {
  // In "/opt/app.d/tool" the last dot is at 8 and the last slash at 10, so the path comes back
  // whole.
  const size_t slash = path.rfind(L'/');
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// '?' stands for exactly one character, hence the equal lengths; letters compare by case.
// "app_DE?.qm" matches "app_DEA.qm" but not "app_DE.qm".
bool Matches(const std::wstring& name, const std::wstring& pattern) {
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (pattern[i] != L'?' && pattern[i] != name[i]) return false;
  return true;
}

std::wstring LanguageName(const CLocaleEntry& entry, bool native) {
  return native ? QLocale(entry.language, entry.territory).nativeLanguageName().toStdWString()
                : QLocale::languageToString(entry.language).toStdWString();
}

std::wstring CountryName(const CLocaleEntry& entry, bool native) {
  return native ? QLocale(entry.language, entry.territory).nativeTerritoryName().toStdWString()
                : QLocale::territoryToString(entry.territory).toStdWString();
}

// Qt knows the names of a locale in English and in its own language only: the user's language
// names the locales of that language natively and the others in English.
bool UserNamesNatively(const CLocaleEntry& entry) {
  // With 0x0407 as the user's locale, 0x0807 is named natively, since both are German, and 0x040C
  // in English.
  const CLocaleEntry* user = FindLocale(GetSettingsOpt().UILocale);
  return user != nullptr && user->language == entry.language;
}

// A file that is there but does not load is passed over, so the next candidate gets its turn.
std::shared_ptr<CLanguageCatalog> OpenFirstOf(const std::vector<std::wstring>& paths) {
  for (const std::wstring& path : paths)
    if (auto catalog = CLanguageCatalog::Open(path); catalog != nullptr) return catalog;
  return nullptr;
}

// The catalog files for locale in the order they are tried: its own abbreviation, its primary
// language's, then the pattern with '?' as the third letter. None when the locale has no abbreviation
// or the program's path is unknown.
std::vector<std::vector<std::wstring>> CatalogCandidates(LCID locale) {
  const std::wstring program = GetModuleLongPath(TRUE, FALSE);
  std::wstring lang;
  // Without the program's path a name would be looked up in the working folder.
  if (program.empty() || !GetLocaleAbbreviation(locale, lang)) return {};
  const std::wstring prefix = program + L"_";
  // For 0x0807 the steps are "_DES.qm", "_DEU.qm" and the files matching "_DE?.qm". For 0x0C0A the
  // primary locale 0x040A is not in the table, so "_ESN.qm" is followed directly by "_ES?.qm".
  std::vector<std::vector<std::wstring>> steps{{prefix + lang + kCatalogExtension}};
  if (std::wstring primary; GetLocaleAbbreviation(PrimaryLocale(locale), primary)) {
    lang = primary;
    steps.push_back({prefix + lang + kCatalogExtension});
  }
  // Index 2 exists because the abbreviations in the locale table have three letters.
  lang[2] = L'?';
  steps.push_back(FindMatchingFiles(prefix + lang + kCatalogExtension));
  return steps;
}

void RestoreProgramResources(LCID& current) {
  AfxSetResourceCatalog(nullptr);
  current = kEnglishUS;
  SelectHelpFile(GetModuleLongPath(TRUE, TRUE));
}

}  // namespace

void SetProgramModulePath(const std::wstring& path) {
  ProgramModulePath() = path;
  // An empty path makes GetHelpFilePath derive it anew from the new program path.
  HelpFilePath().clear();
}

std::wstring GetModuleLongPath(BOOL stripExtension, BOOL nameOnly) {
  std::wstring path = ProgramModulePath().empty() ? RunningProgramPath() : ProgramModulePath();
  std::error_code error;
  // weakly_canonical also accepts a path whose last parts do not exist; on an error the path stays
  // as it was.
  if (const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(path), error); !error)
    path = canonical.wstring();
  if (nameOnly) path = FileNameOf(path);
  return stripExtension ? StripExtension(path) : path;
}

// Derived on first use and then kept until SelectHelpFile or SetProgramModulePath changes it. The
// reference is to the shared string, so it shows later changes too.
const std::wstring& GetHelpFilePath() {
  std::wstring& path = HelpFilePath();
  if (path.empty()) path = GetModuleLongPath(TRUE, FALSE) + L".chm";
  return path;
}

// Only the file name changes; folder and extension come from the current help file. With
// "/opt/app/cfg.chm" current, module "/opt/app/cfg_DEU.qm" leads to "/opt/app/cfg_DEU.chm" if that
// file exists.
BOOL SelectHelpFile(const std::wstring& module) {
  const std::wstring name = StripExtension(FileNameOf(module));
  const std::wstring current = GetHelpFilePath();
  const std::wstring file = FileNameOf(current);
  const size_t dot = file.rfind(L'.');
  const std::wstring extension = dot == std::wstring::npos ? std::wstring() : file.substr(dot);
  const std::wstring folder = current.substr(0, current.size() - file.size());
  std::wstring candidate = folder + name + extension;
  BOOL found = TRUE;
  if (!FileExists(candidate)) {
    // The fallback is set without testing that it exists; FALSE only says that the module's own
    // help file was not there.
    candidate = folder + GetModuleLongPath(TRUE, TRUE) + extension;
    found = FALSE;
  }
  HelpFilePath() = candidate;
  return found;
}

std::wstring GetResourceVersion(const IResourceCatalog* module) {
  CModuleVersion version;
  version.GetFileVersionInfo(module);
  return version.GetValue(L"ResourceVersion");
}

BOOL IsSameResourceVersion(const IResourceCatalog* first, const IResourceCatalog* second) {
  return GetResourceVersion(first) == GetResourceVersion(second);
}

std::vector<std::wstring> FindMatchingFiles(const std::wstring& pattern) {
  const std::wstring name = FileNameOf(pattern);
  // The folder keeps its trailing slash and is put back before each hit, so the results have the
  // same form as the pattern. A '?' in the folder part is no wildcard.
  const std::wstring folder = pattern.substr(0, pattern.size() - name.size());
  std::vector<std::wstring> found;
  const QDir dir(folder.empty() ? QStringLiteral(".") : QString::fromStdWString(folder));
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    if (Matches(info.fileName().toStdWString(), name)) found.push_back(folder + info.fileName().toStdWString());
  return found;
}

BOOL FileExists(const std::wstring& name) {
  if (name.find(L'?') == std::wstring::npos) return QFileInfo(QString::fromStdWString(name)).isFile();
  return !FindMatchingFiles(name).empty();
}

BOOL HasLanguageResources(LCID locale) {
  for (const auto& step : CatalogCandidates(locale))
    if (std::any_of(step.begin(), step.end(), [](const std::wstring& path) { return FileExists(path); })) return TRUE;
  // An English locale needs no catalog, but it has to be in the locale table.
  return FindLocale(locale) != nullptr && PrimaryLanguage(locale) == kLangEnglish;
}

BOOL LoadLanguageResources(LCID requested, LCID& current) {
  const std::shared_ptr<const IResourceCatalog> active = AfxGetResourceCatalog();
  if (GetResourceVersion(active.get()).empty()) AfxMessageBox(L"ResourceVersion entry missing from resource!!!", MB_OK);
  if (requested == current) return TRUE;
  // An active catalog is dropped before the new one is sought, so a failure further down leaves
  // the program's English resources in use and current at 1033.
  if (active != nullptr) RestoreProgramResources(current);
  if (requested == kEnglishUS) {
    current = kEnglishUS;
    return TRUE;
  }
  if (std::wstring lang; !GetLocaleAbbreviation(requested, lang)) return FALSE;
  std::shared_ptr<CLanguageCatalog> catalog;
  for (const auto& step : CatalogCandidates(requested))
    if ((catalog = OpenFirstOf(step)) != nullptr) break;
  if (catalog == nullptr) {
    // An English variant such as 0x0809 runs on the program's own resources, yet current keeps its
    // own identifier.
    if (PrimaryLanguage(requested) != kLangEnglish) return FALSE;
    current = requested;
    return TRUE;
  }
  // Only the first catalog that opened is judged: when its version differs, the later candidates
  // are not tried.
  if (IsSameResourceVersion(catalog.get(), nullptr)) {
    AfxSetResourceCatalog(catalog);
    current = requested;
    SelectHelpFile(catalog->GetPath());
    return TRUE;
  }
  // The path is copied because the reset gives up the catalog that holds it.
  const std::wstring path = catalog->GetPath();
  catalog.reset();
  RestoreProgramResources(current);
  AfxMessageBox(FormatResString(kResourceTooOld, {path}).substr(0, kMaxMessage), MB_OK);
  return FALSE;
}

BOOL GetLocaleInfoText(LCID locale, LCTYPE type, std::wstring& text) {
  text.clear();
  const CLocaleEntry* entry = FindLocale(locale);
  if (entry == nullptr) return FALSE;
  switch (type) {
    case 0x1001: text = LanguageName(*entry, false); break;
    case 0x1002: text = CountryName(*entry, false); break;
    case 2: text = LanguageName(*entry, UserNamesNatively(*entry)); break;
    case 6: text = CountryName(*entry, UserNamesNatively(*entry)); break;
    case 4: text = LanguageName(*entry, true); break;
    case 8: text = CountryName(*entry, true); break;
    // An unknown type leaves the text empty and so returns FALSE.
    default: break;
  }
  return text.empty() ? FALSE : TRUE;
}

BOOL FormatLocaleName(LCID locale, std::wstring& text, const CLocaleListContext& context) {
  std::wstring first;
  std::wstring second;
  const BOOL hasFirst = GetLocaleInfoText(locale, context.firstType, first);
  const BOOL hasSecond = GetLocaleInfoText(locale, context.secondType, second);
  if (!hasFirst && !hasSecond) {
    text = L"<No entry>";
    return FALSE;
  }
  // One missing name is enough for TRUE: its side stays empty and the separator remains.
  text = first + L" - " + second;
  return TRUE;
}
