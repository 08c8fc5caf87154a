#pragma once
// The locales the configurator offers, by their 32-bit locale identifiers: each with its
// three-letter language abbreviation (ENU, ENG, DEU, DEA...) that names its catalog file, and the
// language and country whose names the locale dialog shows.

#include <QLocale>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

struct CLocaleEntry {
  LCID locale;
  const wchar_t* abbreviation;
  QLocale::Language language;
  QLocale::Territory territory;
};

inline constexpr WORD PrimaryLanguage(LCID locale) { return static_cast<WORD>(locale & 0x3FF); }
// The locale of locale's primary language with the default sublanguage.
inline constexpr LCID PrimaryLocale(LCID locale) { return PrimaryLanguage(locale) | (1u << 10); }
inline constexpr WORD kLangEnglish = 9;

const std::vector<CLocaleEntry>& GetLocaleTable();
// Null for a locale the table does not hold.
const CLocaleEntry* FindLocale(LCID locale);
// The three-letter abbreviation; FALSE, text emptied, when the locale has none.
BOOL GetLocaleAbbreviation(LCID locale, std::wstring& text);
