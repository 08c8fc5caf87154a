/*
 * Holds the fixed list of locales and looks them up by identifier. The list is built on the first
 * call and is constant afterwards, so pointers that FindLocale hands out stay valid for the rest
 * of the run. GetLocaleAbbreviation goes through FindLocale, and the catalog search depends on its
 * result.
 */
#include "configurator/ui/app/LocaleTable.h"

#include <algorithm>

namespace {

using Q = QLocale;

}  // namespace

const std::vector<CLocaleEntry>& GetLocaleTable() {
  // The low 10 bits of an identifier are the primary language, the bits above them the
  // sublanguage: 0x0807 is language 7 with sublanguage 2, and PrimaryLocale turns it into 0x0407,
  // the entry DEU. An identifier may stand here only once, as the search stops at the first match.
  // An abbreviation needs three letters, because CatalogCandidates overwrites the third with '?'.
  static const std::vector<CLocaleEntry> kTable = {
      {0x0401, L"ARA", Q::Arabic, Q::SaudiArabia},
      {0x0402, L"BGR", Q::Bulgarian, Q::Bulgaria},
      {0x0403, L"CAT", Q::Catalan, Q::Spain},
      {0x0404, L"CHT", Q::Chinese, Q::Taiwan},
      {0x0804, L"CHS", Q::Chinese, Q::China},
      {0x0405, L"CSY", Q::Czech, Q::CzechRepublic},
      {0x0406, L"DAN", Q::Danish, Q::Denmark},
      {0x0407, L"DEU", Q::German, Q::Germany},
      {0x0807, L"DES", Q::German, Q::Switzerland},
      {0x0C07, L"DEA", Q::German, Q::Austria},
      {0x1007, L"DEL", Q::German, Q::Luxembourg},
      {0x1407, L"DEC", Q::German, Q::Liechtenstein},
      {0x0408, L"ELL", Q::Greek, Q::Greece},
      {0x0409, L"ENU", Q::English, Q::UnitedStates},
      {0x0809, L"ENG", Q::English, Q::UnitedKingdom},
      {0x0C09, L"ENA", Q::English, Q::Australia},
      {0x1009, L"ENC", Q::English, Q::Canada},
      {0x1409, L"ENZ", Q::English, Q::NewZealand},
      {0x1809, L"ENI", Q::English, Q::Ireland},
      {0x1C09, L"ENS", Q::English, Q::SouthAfrica},
      {0x0C0A, L"ESN", Q::Spanish, Q::Spain},
      {0x080A, L"ESM", Q::Spanish, Q::Mexico},
      {0x040B, L"FIN", Q::Finnish, Q::Finland},
      {0x040C, L"FRA", Q::French, Q::France},
      {0x080C, L"FRB", Q::French, Q::Belgium},
      {0x0C0C, L"FRC", Q::French, Q::Canada},
      {0x100C, L"FRS", Q::French, Q::Switzerland},
      {0x140C, L"FRL", Q::French, Q::Luxembourg},
      {0x040D, L"HEB", Q::Hebrew, Q::Israel},
      {0x040E, L"HUN", Q::Hungarian, Q::Hungary},
      {0x040F, L"ISL", Q::Icelandic, Q::Iceland},
      {0x0410, L"ITA", Q::Italian, Q::Italy},
      {0x0810, L"ITS", Q::Italian, Q::Switzerland},
      {0x0411, L"JPN", Q::Japanese, Q::Japan},
      {0x0412, L"KOR", Q::Korean, Q::SouthKorea},
      {0x0413, L"NLD", Q::Dutch, Q::Netherlands},
      {0x0813, L"NLB", Q::Dutch, Q::Belgium},
      {0x0414, L"NOR", Q::NorwegianBokmal, Q::Norway},
      {0x0814, L"NON", Q::NorwegianNynorsk, Q::Norway},
      {0x0415, L"PLK", Q::Polish, Q::Poland},
      {0x0416, L"PTB", Q::Portuguese, Q::Brazil},
      {0x0816, L"PTG", Q::Portuguese, Q::Portugal},
      {0x0418, L"ROM", Q::Romanian, Q::Romania},
      {0x0419, L"RUS", Q::Russian, Q::Russia},
      {0x041A, L"HRV", Q::Croatian, Q::Croatia},
      {0x041B, L"SKY", Q::Slovak, Q::Slovakia},
      {0x041D, L"SVE", Q::Swedish, Q::Sweden},
      {0x081D, L"SVF", Q::Swedish, Q::Finland},
      {0x041E, L"THA", Q::Thai, Q::Thailand},
      {0x041F, L"TRK", Q::Turkish, Q::Turkey},
      {0x0421, L"IND", Q::Indonesian, Q::Indonesia},
      {0x0422, L"UKR", Q::Ukrainian, Q::Ukraine},
      {0x0424, L"SLV", Q::Slovenian, Q::Slovenia},
      {0x0425, L"ETI", Q::Estonian, Q::Estonia},
      {0x0426, L"LVI", Q::Latvian, Q::Latvia},
      {0x0427, L"LTH", Q::Lithuanian, Q::Lithuania},
      {0x042A, L"VIT", Q::Vietnamese, Q::Vietnam},
  };
  return kTable;
}

const CLocaleEntry* FindLocale(LCID locale) {
  const auto& table = GetLocaleTable();
  // The search is linear because the entries are not sorted by identifier: 0x0804 stands before
  // 0x0405, so a binary search could miss entries.
  const auto found =
      std::find_if(table.begin(), table.end(), [locale](const CLocaleEntry& entry) { return entry.locale == locale; });
  // The pointer goes to the table's own element, not to a copy; callers must not delete it.
  return found != table.end() ? &*found : nullptr;
}

BOOL GetLocaleAbbreviation(LCID locale, std::wstring& text) {
  text.clear();
  const CLocaleEntry* entry = FindLocale(locale);
  if (entry == nullptr) return FALSE;
  text = entry->abbreviation;
  return TRUE;
}
