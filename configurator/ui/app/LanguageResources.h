#pragma once
// The user-interface language. The program's own resources are English (locale 1033); another
// language comes from a catalog beside the program, "<program path without extension>_<LANG>.qm"
// with LANG the locale's three-letter abbreviation (LocaleTable.h), found for a locale by its own
// abbreviation, then its primary language's, then any file whose abbreviation differs from that
// one in the third letter. A catalog is used only when its "ResourceVersion" is the program's;
// a file that is no catalog counts as missing. At most one catalog is the resource module at a time.

#include <string>
#include <vector>

#include "platform/kernel/types.h"

class IResourceCatalog;

using LCTYPE = DWORD;

// What the locale dialog lists and how it names the locales.
struct CLocaleListContext {
  LCTYPE firstType = 0x1001;   // the language's name
  LCTYPE secondType = 0x1002;  // the country's name
  DWORD enumFlags = 1;         // 1 installed locales, 2 supported ones
  BOOL translationsOnly = TRUE;
};

// Makes requested's resources active; current names the locale active before and is set to the one
// active after. FALSE when requested has neither a usable catalog nor English as its language (a
// catalog of another version is refused with 40301 naming it); English is active then.
BOOL LoadLanguageResources(LCID requested, LCID& current);
// Whether a catalog for locale is there (its version unchecked) or its language is English.
BOOL HasLanguageResources(LCID locale);
// Points the help file at the one named after module (its file name without extension) when it is
// there, else at the program's own; TRUE when the first was there.
BOOL SelectHelpFile(const std::wstring& module);
const std::wstring& GetHelpFilePath();
// The program file's canonical path, or its file name alone; without the extension when asked.
std::wstring GetModuleLongPath(BOOL stripExtension, BOOL nameOnly);
// The program file whose folder holds the catalogs; empty: the running program.
void SetProgramModulePath(const std::wstring& path);
// The resource version of module (null: the program's own resources); empty when it has none.
std::wstring GetResourceVersion(const IResourceCatalog* module);
BOOL IsSameResourceVersion(const IResourceCatalog* first, const IResourceCatalog* second);
// Whether a file matches name, in which '?' stands for any one character of the file name.
BOOL FileExists(const std::wstring& name);
// The files that match pattern as FileExists does, in name order.
std::vector<std::wstring> FindMatchingFiles(const std::wstring& pattern);
// The locale's information of type: names of its language (0x1001 English, 2 the user's
// language, 4 native) or country (0x1002, 6, 8). FALSE, text emptied, when there is none.
BOOL GetLocaleInfoText(LCID locale, LCTYPE type, std::wstring& text);
// The dialog's line for locale: "<first> - <second>" ("German - Germany"); "<No entry>" and FALSE
// when the locale has neither.
BOOL FormatLocaleName(LCID locale, std::wstring& text, const CLocaleListContext& context);
