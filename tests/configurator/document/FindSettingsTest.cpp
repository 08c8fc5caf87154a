// The Find And Replace histories and the settings kept in the "Find" section: what is read from
// values as stored (right, odd or of another type) and what is written back.

#include <gtest/gtest.h>

#include "configurator/document/FindSettings.h"
#include "platform/registry/registry.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

// Checks a most-recent-first text history and the registry values that keep it, together with the
// search options and the ticks of object kinds. The fixture writes raw bytes with Store, lets
// CFindSettings load them and compares the result; in the other direction it saves and reads the
// raw bytes with Stored. Kinds gives the list that a load changes in place, and Ticks turns that
// list into one comparable text.
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> texts;
  for (int i = 1; i <= count; ++i) texts.push_back("t" + std::to_string(i));
  return texts;
}

// Adding a text again moves it to the front instead of doubling it, and case counts: Tank, tank,
// Pump, Tank leaves Tank, Pump, tank. With 21 different texts the oldest, t1, falls out.
TEST(SearchStringListTest, KeepsTwentyDistinctTextsMostRecentFirst) {
  CSearchStringList history;
  history.AddString("Tank");
  history.AddString("tank");
  history.AddString("Pump");
  history.AddString("Tank");
  EXPECT_EQ(history.GetStrings(), (std::vector<std::string>{"Tank", "Pump", "tank"}));
  history.RemoveAll();
  for (const std::string& text : Numbered(21)) history.AddString(text);
  ASSERT_EQ(history.GetStrings().size(), 20u);
  EXPECT_EQ(history.GetStrings().front(), "t21");
  EXPECT_EQ(history.GetStrings().back(), "t2");
}

class FindSettingsTest : public ::testing::Test {
 protected:
  // Writes the bytes unchanged under the given type, so that badly formed values can be stored
  // too. An existing value of that name is replaced. A failed assertion leaves only this helper,
  // not the calling test.
  void Store(const char* name, DWORD type, const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, CFindSettings::kKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
  }
  // Strings each ended by a NUL, then one more.
  static std::string Multi(const std::vector<std::string>& strings) {
    std::string bytes;
    for (const std::string& text : strings) bytes += text + '\0';
    // {"a", "b"} becomes a, NUL, b, NUL, NUL: five bytes.
    return bytes + '\0';
  }
  // Gives "none" when the key or value cannot be read, or when the value is larger than
  // kValueSize, which keeps an absent value apart from an empty one.
  std::string Stored(const char* name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, CFindSettings::kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return "none";
    std::string bytes(CFindSettings::kValueSize, '\0');
    DWORD size = static_cast<DWORD>(bytes.size());
    DWORD stored = 0;
    const LONG result = RegQueryValueExA(key, name, nullptr, &stored, reinterpret_cast<BYTE*>(bytes.data()), &size);
    RegCloseKey(key);
    if (type != nullptr) *type = stored;
    // Cut to the size reported, with the closing NULs still in, so comparisons cover the
    // terminators as well.
    return result == ERROR_SUCCESS ? bytes.substr(0, size) : "none";
  }
  // Kind 203 with columns 2, 5 and 7, kind 40502 with column 2; all ticked.
  static CSearchItemList Kinds() {
    CSearchItem items;
    items.objectTypeId = 203;
    for (int position : {2, 5, 7}) items.columns.push_back({position, 1, nullptr, TRUE});
    CSearchItem folders;
    folders.objectTypeId = 40502;
    folders.columns.push_back({2, 1, nullptr, TRUE});
    return {items, folders};
  }
  // Kind 203 ticked, with its middle column off, reads "203:1+-+ ".
  static std::string Ticks(const CSearchItemList& kinds) {
    std::string text;
    for (const CSearchItem& kind : kinds) {
      text += std::to_string(kind.objectTypeId) + ":" + std::to_string(kind.ticked);
      for (const CItemColumn& column : kind.columns) text += column.ticked ? "+" : "-";
      text += " ";
    }
    return text;
  }

  TempRegistry registry_;
};

// An option not listed keeps its default. Any nonzero SearchArea counts as 1, hence 7 and -1 both
// give 1. In the last case "  +3x" reads as 3 and sets the flag, while the unknown name WHOLE and
// a MatchWholeWords without a number set nothing.
TEST_F(FindSettingsTest, OptionsAreReadAsTheRulesSay) {
  struct Case {
    std::vector<std::string> options;
    BOOL matchCaseBefore;
    BOOL matchCase;
    BOOL wholeWords;
    int area;
  } cases[] = {
      {{"MatchCase=1", "MatchWholeWords=1", "SearchArea=0"}, FALSE, TRUE, TRUE, 0},
      {{"SearchArea=7"}, FALSE, FALSE, FALSE, 1},
      {{"SearchArea=-1"}, FALSE, FALSE, FALSE, 1},
      // A zero never clears a flag already set.
      {{"MatchCase=0"}, TRUE, TRUE, FALSE, 0},
      // Names in any case, blanks and a sign before the number, text after it.
      {{"matchcase=  +3x", "WHOLE=1", "MatchWholeWords", "SearchArea=1;"}, FALSE, TRUE, FALSE, 1},
  };
  for (const Case& c : cases) {
    Store("Options", REG_MULTI_SZ, Multi(c.options));
    CFindSettings settings;
    // Set before loading, for the case where a stored zero meets a flag that is already on.
    settings.matchCase = c.matchCaseBefore;
    CSearchItemList kinds;
    settings.Load(kinds);
    EXPECT_EQ(settings.matchCase, c.matchCase) << c.options.front();
    EXPECT_EQ(settings.wholeWords, c.wholeWords) << c.options.front();
    EXPECT_EQ(settings.searchArea, c.area) << c.options.front();
  }
}

TEST_F(FindSettingsTest, ValuesOfAnotherTypeOrNotEndedByTwoNulsCountAsAbsent) {
  struct Case {
    const char* name;
    DWORD type;
    // Cases with NULs inside pass their length, because a plain literal would end at the first
    // NUL.
    std::string bytes;
    const char* history;
  } cases[] = {
      {"multi", REG_MULTI_SZ, Multi({"a", "b"}), "a b "},
      {"empty strings dropped", REG_MULTI_SZ, std::string("a\0\0b\0\0", 6), "a b "},
      {"a REG_SZ", REG_SZ, std::string("a\0\0", 3), "kept "},
      {"one NUL at the end", REG_MULTI_SZ, std::string("a\0b", 3), "kept "},
      {"one byte", REG_MULTI_SZ, std::string("\0", 1), "kept "},
  };
  for (const Case& c : cases) {
    Store("Find", c.type, c.bytes);
    CFindSettings settings;
    // A marker: a value that is accepted replaces the history, so "kept" disappears; one that
    // counts as absent leaves it there.
    settings.findHistory.AddString("kept");
    CSearchItemList kinds;
    settings.Load(kinds);
    std::string history;
    for (const std::string& text : settings.findHistory.GetStrings()) history += text + " ";
    EXPECT_EQ(history, c.history) << c.name;
  }
}

TEST_F(FindSettingsTest, HistoriesKeepTheStoredOrderTheFirstOfEqualsAndTwenty) {
  std::vector<std::string> stored = Numbered(22);
  // Stored are now t1, t1, t2 up to t22, 23 strings. The second t1 is skipped and t20 is the last
  // to fit. Passing them to AddString in this order would turn the list round, with t22 in front.
  stored.insert(stored.begin() + 1, "t1");
  Store("Replace", REG_MULTI_SZ, Multi(stored));
  CFindSettings settings;
  CSearchItemList kinds;
  settings.Load(kinds);
  std::vector<std::string> expected = Numbered(20);
  EXPECT_EQ(settings.replaceHistory.GetStrings(), expected);
}

TEST_F(FindSettingsTest, KindTicksTakeExactlyTheListedColumns) {
  // A string holds the kind, its tick and the positions of the ticked columns. "203 1" lists none,
  // so all three columns go off. Extra blanks do no harm, and 999 matches no kind.
  Store("SearchItemsSettings", REG_MULTI_SZ, Multi({"203 1", "40502  0   2", "999 1 2"}));
  CSearchItemList kinds = Kinds();
  CFindSettings settings;
  settings.Load(kinds);
  EXPECT_EQ(Ticks(kinds), "203:1--- 40502:0+ ");
  // 5 and 7 are column positions, not indexes. Kind 40502 is not mentioned this time and keeps
  // what the first load gave it.
  Store("SearchItemsSettings", REG_MULTI_SZ, Multi({"203 1 5 7"}));
  settings.Load(kinds);
  EXPECT_EQ(Ticks(kinds), "203:1-++ 40502:0+ ");
}

TEST_F(FindSettingsTest, WhatIsSavedIsReadBack) {
  CFindSettings saved;
  saved.matchCase = TRUE;
  saved.searchArea = CFindSettings::kAllItems;
  saved.findHistory.AddString("Tank");
  saved.findHistory.AddString("Level");
  saved.replaceHistory.AddString("Pump");
  CSearchItemList kinds = Kinds();
  // Index 1 is the column at position 5, which is why the saved string is "203 1 2 7".
  kinds[0].columns[1].ticked = FALSE;
  kinds[1].ticked = FALSE;
  saved.Save(kinds);
  DWORD type = 0;
  EXPECT_EQ(Stored("Options", &type), Multi({"MatchCase=1", "MatchWholeWords=0", "SearchArea=1"}));
  EXPECT_EQ(type, REG_MULTI_SZ);
  // Level was added last and so is stored first; a load must keep that order.
  EXPECT_EQ(Stored("Find"), Multi({"Level", "Tank"}));
  EXPECT_EQ(Stored("SearchItemsSettings"), Multi({"203 1 2 7", "40502 0 2"}));

  CFindSettings loaded;
  // A fresh list with everything ticked, so the missing ticks can only come from the registry.
  CSearchItemList reloaded = Kinds();
  loaded.Load(reloaded);
  EXPECT_EQ(loaded.matchCase, TRUE);
  EXPECT_EQ(loaded.wholeWords, FALSE);
  EXPECT_EQ(loaded.searchArea, 1);
  EXPECT_EQ(loaded.findHistory.GetStrings(), saved.findHistory.GetStrings());
  EXPECT_EQ(loaded.replaceHistory.GetStrings(), saved.replaceHistory.GetStrings());
  EXPECT_EQ(Ticks(reloaded), Ticks(kinds));

  // Without kinds the settings value is its final NUL alone; a string too long is left out.
  CFindSettings empty;
  // The text alone fills kValueSize, leaving no room for its terminators.
  empty.findHistory.AddString(std::string(CFindSettings::kValueSize, 'x'));
  empty.findHistory.AddString("short");
  empty.Save({});
  EXPECT_EQ(Stored("SearchItemsSettings"), std::string(1, '\0'));
  EXPECT_EQ(Stored("Find"), Multi({"short"}));
}

}  // namespace
}  // namespace quarnel::test
