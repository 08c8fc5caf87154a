// Find and replace: the text matchers, the walks over a subtree, the kinds and columns admitted,
// and replacements written item by item (a failed save stops the walk).

#include "configurator/document/ProgressDlg.h"
#include "configurator/document/TextSearch.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Each row is one call of FindTextInString. In "levels level" the occurrence at 0 is rejected
// because an s follows it, and the one at 7 is accepted, so the row expects TRUE.
TEST(TextSearchTest, FindFoldsCaseTrimsThePatternAndKnowsWords) {
  struct Case {
    const char* text;
    const char* pattern;
    BOOL matchCase;
    // A whole word has no word character directly before or after it. Letters and the underscore
    // are word characters here; blanks, hyphens, brackets, plus signs and backquotes are not. An
    // empty pattern must meet the rule too: "ab" has no position free on both sides, while "a  b"
    // has one between its two blanks.
    BOOL wholeWord;
    BOOL found;
  } cases[] = {
      {"Tank level", "LEVEL", FALSE, FALSE, TRUE},
      {"Tank level", "LEVEL", TRUE, FALSE, FALSE},
      {"Tank Level", "Level", TRUE, FALSE, TRUE},
      {"Tank level", "  level ", FALSE, FALSE, TRUE},
      {"Tank level", "  level\t", FALSE, TRUE, TRUE},
      {"TankLevel", "level", FALSE, TRUE, FALSE},
      {"Levels", "level", FALSE, TRUE, FALSE},
      {"level-2", "level", FALSE, TRUE, TRUE},
      // A rejected occurrence does not end the search.
      {"levels level", "level", FALSE, TRUE, TRUE},
      {"level level", "Level", TRUE, FALSE, FALSE},
      {"(level)", "level", FALSE, TRUE, TRUE},
      {"a+level`b", "level", FALSE, TRUE, TRUE},
      {"a_level", "level", FALSE, TRUE, FALSE},
      {"level", "level", FALSE, TRUE, TRUE},
      // Letters beyond ASCII fold one to one.
      {"T\xc3\xbcr 1", "T\xc3\x9cR", FALSE, FALSE, TRUE},
      {"T\xc3\xbcr 1", "T\xc3\x9cR", TRUE, FALSE, FALSE},
      {"\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1", "\xcf\x83\xce\xbf\xcf\x86", FALSE, TRUE, FALSE},
      {"\xce\xa3\xce\xbf\xcf\x86", "\xcf\x83\xce\xbf\xcf\x86", FALSE, TRUE, TRUE},
      // A dotless i upper-cases to a one-byte I; the word test still looks at the right characters.
      {"\xc4\xb1x level", "LEVEL", FALSE, TRUE, TRUE},
      {"Stra\xc3\x9f" "e", "STRASSE", FALSE, FALSE, FALSE},
      // Plain ASCII text is matched by the upper case of a pattern beyond ASCII (long s to S).
      {"Sun", "\xc5\xbfun", FALSE, FALSE, TRUE},
      // An empty pattern, also one empty after trimming, is found everywhere.
      {"anything", "", FALSE, FALSE, TRUE},
      {"anything", "   ", FALSE, FALSE, TRUE},
      {"", "", FALSE, TRUE, TRUE},
      {"ab", "", FALSE, TRUE, FALSE},
      {"a  b", " ", FALSE, TRUE, TRUE},
      {"", "x", FALSE, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    // On a failure the two flags are printed as adjacent digits, so "10" means that case was
    // matched and whole words were not asked for.
    EXPECT_EQ(FindTextInString(c.text, c.pattern, c.matchCase, c.wholeWord), c.found)
        << "'" << c.text << "' '" << c.pattern << "' " << c.matchCase << c.wholeWord;
  }
}

// The search goes on behind the text just inserted, so "aXa" with a to aa ends as "aaXaa" after
// two replacements. Positions must be those of the original text: in the row with two dotless i's
// "tank" starts at byte 5, but in an upper-cased UTF-8 copy it would start at byte 3.
TEST(TextSearchTest, ReplaceLandsOnTheCharactersFoundAndNeverInsideItsOwnReplacement) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    BOOL matchCase;
    BOOL wholeWord;
    const char* result;
    // The number of occurrences replaced, not of visible changes: "same" replaced by "same" counts
    // 1.
    int count;
  } cases[] = {
      {"Tank tank TANK", "tank", "Pump", FALSE, FALSE, "Pump Pump Pump", 3},
      {"Tank tank TANK", "tank", "Pump", TRUE, FALSE, "Tank Pump TANK", 1},
      {"tank tanker", "TANK", "x", FALSE, TRUE, "x tanker", 1},
      {"aXa", "a", "aa", FALSE, FALSE, "aaXaa", 2},
      {"ABC abc", "abc", "", TRUE, FALSE, "ABC ", 1},
      {"same", "same", "same", FALSE, FALSE, "same", 1},
      // An empty pattern replaces nothing (it would be found again after every replacement).
      {"text", "", "x", FALSE, FALSE, "text", 0},
      {"", "", "x", FALSE, FALSE, "", 0},
      // The pattern is not trimmed.
      {"a b", " b", "c", FALSE, FALSE, "ac", 1},
      {"level", "  level ", "x", FALSE, FALSE, "level", 0},
      // Letters whose upper case is shorter or longer in UTF-8 keep the positions right.
      {"\xc4\xb1\xc4\xb1 tank \xc3\xa9", "TANK", "pump", FALSE, FALSE, "\xc4\xb1\xc4\xb1 pump \xc3\xa9", 1},
      {"\xc9\x90 T\xc3\xbcr 1", "T\xc3\x9cR", "Tor", FALSE, FALSE, "\xc9\x90 Tor 1", 1},
      {"\xc3\xa9tage \xc3\x89TAGE", "\xc3\x89tage", "x", FALSE, TRUE, "x x", 2},
      {"tank TANK", "tank", "T\xc3\xbcr", FALSE, FALSE, "T\xc3\xbcr T\xc3\xbcr", 2},
  };
  for (const Case& c : cases) {
    // ReplaceTextInString changes its first argument in place and returns the count, so each row
    // works on a string of its own.
    std::string text = c.text;
    EXPECT_EQ(ReplaceTextInString(text, c.pattern, c.replacement, c.matchCase, c.wholeWord), c.count) << c.text;
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(TextSearchTest, TextTypesAndWholeWordsOnTheirOwn) {
  // The accepted types are 8, 129 and 130, each also with 0x4000 added: 0x4081 is 0x4000 + 129.
  // The flag alone does not make a type text (0x4003 is refused), and 0x2000 added to a text type
  // excludes it, as 0x2008 and 0x6008 show.
  for (WORD type : {8, 129, 130, 0x4008, 0x4081, 0x4082}) EXPECT_TRUE(IsTextVarType(type)) << type;
  for (WORD type : {0, 1, 3, 5, 7, 11, 12, 128, 131, 0x2008, 0x4003, 0x6008}) EXPECT_FALSE(IsTextVarType(type)) << type;
  // The last argument is the index at which the word is already known to stand; the neighbours on
  // both sides decide. The start and the end of the text count as boundaries, so "abc" at 0 of
  // "abc" is a whole word.
  EXPECT_TRUE(IsWholeWordAt(L"abc", L"abc", 0));
  EXPECT_TRUE(IsWholeWordAt(L"x-abc", L"abc", 2));
  EXPECT_FALSE(IsWholeWordAt(L"xabc", L"abc", 1));
  EXPECT_FALSE(IsWholeWordAt(L"abcx", L"abc", 0));
  EXPECT_TRUE(IsWholeWordAt(L"abc!", L"abc", 0));
}

const SearchKindColumn kItemColumns[] = {{"Name", 1}, {"Description", 2}, {"Monitor", 0}};
// The number after the type is the length of the column array and must follow kItemColumns when
// that changes. Folders list no columns, yet the searches below still hit them by Name. The order
// matters as well: the tests take index 0 of Kinds() for the folders and index 1 for the data
// items.
const SearchKindEntry kKinds[] = {{40502, 0, nullptr}, {203, 3, kItemColumns}};

// The expected strings follow the tree that SearchPlant builds: below the device xPlc lie the
// folder xF and the item xDI; xF holds the subfolder xS and the item xFI; xS holds the item xSI,
// the one item whose Description also contains an x.
class SearchTest : public DocumentFixture {
 protected:
  // The kinds the dialog offers: one per declared type, its first table, its columns ticked.
  CSearchItemList Kinds() {
    CSearchItemList kinds;
    std::vector<UINT> types;
    EXPECT_TRUE(document_.GetSearchObjectTypes(types));
    for (UINT type : types) {
      CSearchItem kind;
      kind.objectTypeId = type;
      // One type can belong to several tables: data items are stored in DataItemsRoot below a
      // device and in DataItems below a folder. The kind keeps a single table, but a search with
      // it still finds both xDI and xFI.
      for (CDataAccessBase* table : document_.GetDBAccess().GetSchema().Tables) {
        if (static_cast<UINT>(table->ObjectTypeId) == type) {
          kind.table = table;
          break;
        }
      }
      document_.GetSearchableColumns(kind.table, kind);
      kinds.push_back(kind);
    }
    return kinds;
  }
  std::string Name(DWORD handle) {
    std::string name;
    if (CTagItem* item = document_.GetDBAccess().FindItem(handle)) document_.GetItemName(item, name, TRUE);
    return name;
  }
  // Result names with their hit columns' names.
  std::string Found(CTagLevel* start, const std::vector<std::string>& patterns, const CSearchItemList* kinds,
                    BOOL matchCase = FALSE, BOOL wholeWords = FALSE) {
    CSearchResultList results;
    document_.SearchLevels(nullptr, start, patterns, results, matchCase, wholeWords, kinds);
    std::string text;
    for (const CSearchResult& result : results) {
      CTagItem* item = document_.GetDBAccess().FindItem(result.handle);
      text += (text.empty() ? "" : " ") + Name(result.handle) + "(";
      // A hit is a column's index in the table of the item found. A column appears once for each
      // pattern that hits it, so {"xs", "SI"} on xSI gives "Name,Name".
      for (size_t i = 0; i < result.hits.size(); ++i)
        text += (i > 0 ? "," : "") + item->GetTable()->GetColumns()[result.hits[i]].ColumnName;
      text += ")";
    }
    return text;
  }
};

// No SetSearchKinds call comes first, so the list of kinds is empty. An empty list admits no
// object at all, whereas a null list admits objects of any kind, as the "no kinds" case of the
// next test shows. A replace with nothing to do still succeeds.
TEST_F(SearchTest, TheProductDeclaresNothingSoNothingIsFoundOrChanged) {
  CTagLevel* device = SearchPlant();
  const std::string before = Everything();
  CSearchItemList kinds = Kinds();
  EXPECT_TRUE(kinds.empty());
  EXPECT_EQ(Found(AddressSpace(), {"x"}, &kinds), "");
  std::vector<DWORD> counts;
  EXPECT_TRUE(document_.ReplaceLevels(nullptr, device, {"x"}, {"y"}, counts, FALSE, FALSE, &kinds, FALSE));
  EXPECT_TRUE(counts.empty());
  EXPECT_EQ(Everything(), before);
}

// Within a level the child levels come before its items: xF, then its subfolder xS with xSI, then
// xFI, and last the device's own item xDI.
TEST_F(SearchTest, ResultsComeDepthFirstAsTheKindsAndColumnsAdmit) {
  document_.SetSearchKinds(kKinds, 2);
  CTagLevel* device = SearchPlant();
  CSearchItemList all = Kinds();
  ASSERT_EQ(all.size(), 2u);
  // "Monitor" has caption 0: not offered.
  ASSERT_EQ(all[1].columns.size(), 2u);
  CSearchItemList foldersOff = all;
  // Unticking a kind only drops its own hits. The walk still descends through the folders, so xSI
  // and xFI are found below them.
  foldersOff[0].ticked = FALSE;
  CSearchItemList itemColumnsOff = all;
  for (CItemColumn& column : itemColumnsOff[1].columns) column.ticked = FALSE;
  // Made from foldersOff, so the folders stay out too; with Name unticked, Description is the one
  // column left to search.
  CSearchItemList descriptionOnly = foldersOff;
  descriptionOnly[1].columns[0].ticked = FALSE;
  struct Case {
    const char* name;
    CTagLevel* start;
    std::vector<std::string> patterns;
    const CSearchItemList* kinds;
    const char* found;
  } cases[] = {
      {"all kinds", device, {"x"}, &all, "xF(Name) xS(Name) xSI(Name,Description) xFI(Name) xDI(Name)"},
      {"the start is not searched",
       device->GetChildLevels().front(),
       {"x"},
       &all,
       "xS(Name) xSI(Name,Description) xFI(Name)"},
      {"folders unticked", device, {"x"}, &foldersOff, "xSI(Name,Description) xFI(Name) xDI(Name)"},
      {"item columns unticked", device, {"x"}, &itemColumnsOff, "xF(Name) xS(Name)"},
      {"one column", device, {"x"}, &descriptionOnly, "xSI(Description)"},
      {"two patterns in one column", device, {"x", "X"}, &descriptionOnly, "xSI(Description,Description)"},
      {"two patterns, all", device->GetChildLevels().front(), {"xs", "SI"}, &all, "xS(Name) xSI(Name,Name)"},
      // Without kinds every text column of every object below, the device's own row not.
      {"no kinds", device->GetParent(), {"xP"}, nullptr, "xPlc(Name)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(c.start, c.patterns, c.kinds), c.found) << c.name;
  }
}

TEST_F(SearchTest, ReplaceWritesEachItemAtOnceAndCountsPerPattern) {
  document_.SetSearchKinds(kKinds, 2);
  CTagLevel* device = SearchPlant();
  CSearchItemList kinds = Kinds();
  std::vector<DWORD> counts;
  // Five objects times two pairs give ten counts, in the order of the walk. The 2 belongs to xSI,
  // changed in both Name and Description. Case is matched, so "Y" finds none of the lower-case y's
  // that the first pair wrote, and each second count is 0.
  ASSERT_TRUE(document_.ReplaceLevels(nullptr, device, {"x", "Y"}, {"yy", "z"}, counts, TRUE, FALSE, &kinds, FALSE))
      << document_.GetLastErrorText();
  // Per object one count per pair: the second pair sees what the first wrote.
  EXPECT_EQ(counts, (std::vector<DWORD>{1, 0, 1, 0, 2, 0, 1, 0, 1, 0}));
  EXPECT_EQ(Rows("SELECT Name FROM Folders ORDER BY ID"), "yyF;yyS;");
  EXPECT_EQ(Rows("SELECT Name, Description FROM DataItems ORDER BY ID"), "yySI|yy;yyFI|NULL;");
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot"), "yyDI;");
  // The device is the start of the walk, and ReplaceLevels, like SearchLevels, begins below its
  // start.
  EXPECT_EQ(Rows("SELECT Name FROM Devices"), "xPlc;");
  // A replacement giving the same text still counts and writes.
  const std::string sequence = Rows("SELECT Sequence FROM DataItemsRoot");
  CTagItem* item = device->GetChildItems().front();
  // ReplaceItems, in contrast to ReplaceLevels, works on the item it is given.
  ASSERT_TRUE(document_.ReplaceItems(nullptr, item, {"yy"}, {"yy"}, counts, TRUE, FALSE, &kinds, FALSE));
  // The vector still held the ten counts of the first call, so a replace starts its counts afresh
  // instead of appending.
  EXPECT_EQ(counts, (std::vector<DWORD>{1}));
  // The name reads the same before and after, so the row's changed Sequence is what shows that it
  // was written.
  EXPECT_NE(Rows("SELECT Sequence FROM DataItemsRoot"), sequence);
}

TEST_F(SearchTest, AFailedSaveStopsTheWalkKeepingWhatWasSavedAndThePendingEdit) {
  document_.SetSearchKinds(kKinds, 2);
  CTagLevel* device = PortAndDevice();
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
  Add(folder, 203, {{"Name", CComVariant(L"A1")}, {"Description", CComVariant(L"pump")}});
  CTagItem* edited = Add(folder, 203, {{"Name", CComVariant(L"pumpB")}, {"Description", CComVariant(L"old")}});
  Add(folder, 203, {{"Name", CComVariant(L"A3")}, {"Description", CComVariant(L"pump")}});
  // The user's edit in progress on the second item.
  ASSERT_TRUE(document_.BeginItemEdit(edited, nullptr));
  // The typed text is only in the tree so far; the row keeps "old", which the query after the
  // replace relies on.
  ASSERT_TRUE(document_.SetItemValueByName(edited, "Description", CComVariant(L"typed"), FALSE));

  CSearchItemList kinds = Kinds();
  std::vector<DWORD> counts;
  // "p-mp" is no valid name: the second item's save fails.
  EXPECT_FALSE(document_.ReplaceLevels(nullptr, folder, {"pump"}, {"p-mp"}, counts, FALSE, FALSE, &kinds, FALSE));
  // Only A1 was saved, through its Description. The item that failed adds no count, and the third
  // is never reached, so its "pump" stays.
  EXPECT_EQ(counts, (std::vector<DWORD>{1}));
  EXPECT_EQ(Rows("SELECT Name, Description FROM DataItems ORDER BY ID"), "A1|p-mp;pumpB|old;A3|pump;");
  // The failed replace takes back its own change of the Name and nothing else: the item is still
  // being edited, with the user's "typed" in place.
  EXPECT_EQ(edited->GetState(), CTagItem::kEdited);
  EXPECT_EQ(Text(edited, "Description"), "typed");
  EXPECT_EQ(Text(edited, "Name"), "pumpB");

  // An edit the replace began itself is cancelled.
  CTagItem* first = folder->GetChildItems().front();
  EXPECT_FALSE(document_.ReplaceItems(nullptr, first, {"A1"}, {"a-1"}, counts, FALSE, FALSE, &kinds, FALSE));
  EXPECT_EQ(first->GetState(), CTagItem::kStored);
  EXPECT_EQ(Text(first, "Name"), "A1");
}

TEST_F(SearchTest, ACancelKeepsWhatWasFoundOrSavedAndLeavesTheItemInHandAsItWas) {
  document_.SetSearchKinds(kKinds, 2);
  CTagLevel* device = SearchPlant();
  CSearchItemList kinds = Kinds();
  // Folders would add progress lines of their own and shift the numbers at which the cancels below
  // are set.
  kinds[0].ticked = FALSE;
  // Lines: xSI Name, xSI Description, xFI Name, xFI Description.
  services_.progress.cancelAtLine = 3;
  {
    CProgressDlg progress;
    document_.StartProgress(COPCDocument::kProgressSearch, progress, 0);
    CSearchResultList results;
    document_.SearchLevels(&progress, device, {"x"}, results, FALSE, FALSE, &kinds);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].handle,
              device->GetChildLevels().front()->GetChildLevels().front()->GetChildItems().front()->GetHandle());
    EXPECT_EQ(services_.progress.lines.size(), 3u);
    EXPECT_EQ(services_.progress.lines[0], "Searching '\\\\Address Space\\xLine\\xPlc\\xF\\xS\\xSI'");
  }
  // Drops the lines recorded by the search, so that the cancel point of the replace is counted
  // from its own first line.
  services_.progress = {};
  services_.progress.cancelAtLine = 4;
  CProgressDlg progress;
  document_.StartProgress(COPCDocument::kProgressReplace, progress, 0);
  std::vector<DWORD> counts;
  EXPECT_FALSE(document_.ReplaceLevels(&progress, device, {"x"}, {"y"}, counts, FALSE, FALSE, &kinds, FALSE));
  EXPECT_EQ(counts, (std::vector<DWORD>{2}));
  EXPECT_EQ(Rows("SELECT Name, Description FROM DataItems ORDER BY ID"), "ySI|y;xFI|NULL;");
  CTagItem* inHand = device->GetChildLevels().front()->GetChildItems().front();
  EXPECT_EQ(inHand->GetState(), CTagItem::kStored);
  EXPECT_EQ(Text(inHand, "Name"), "xFI");
}

// The callback stands for user input handled while a progress line is shown. DeleteItem has to
// refuse then, because the walk is still going through the objects below that folder.
TEST_F(SearchTest, WhatTheProgressLetsThroughDeletesNothingTheWalksHold) {
  document_.SetSearchKinds(kKinds, 2);
  CTagLevel* device = SearchPlant();
  CSearchItemList kinds = Kinds();
  CTagLevel* folder = device->GetChildLevels().front();
  // At each line the user deletes the folder being walked.
  services_.progress.onLine = [&] { EXPECT_FALSE(document_.DeleteItem(folder, nullptr, TRUE)); };
  {
    CProgressDlg progress;
    document_.StartProgress(COPCDocument::kProgressSearch, progress, 0);
    CSearchResultList results;
    document_.SearchLevels(&progress, device, {"x"}, results, FALSE, FALSE, &kinds);
    // All five objects below the device are found, as in a search that nothing interrupts.
    EXPECT_EQ(results.size(), 5u);
  }
  CProgressDlg progress;
  document_.StartProgress(COPCDocument::kProgressReplace, progress, 0);
  std::vector<DWORD> counts;
  EXPECT_TRUE(document_.ReplaceLevels(&progress, device, {"x"}, {"y"}, counts, FALSE, FALSE, &kinds, FALSE));
  EXPECT_EQ(Rows("SELECT Name FROM Folders ORDER BY ID"), "yF;yS;");
  EXPECT_EQ(Rows("SELECT Name, Description FROM DataItems ORDER BY ID"), "ySI|y;yFI|NULL;");
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot"), "yDI;");
}

TEST_F(SearchTest, FindTextInItemFlagsEachPatternAndSkipsRootRows) {
  CTagLevel* device = PortAndDevice();
  std::vector<LONG> flags;
  document_.FindTextInItem(device, {"pl", "zz", "LINE"}, flags, FALSE, FALSE);
  // One flag for each pattern, -1 for found and 0 for not found. "pl" hits the device's name Plc
  // with case ignored; "LINE" is the name of the port above it, which is not searched.
  EXPECT_EQ(flags, (std::vector<LONG>{-1, 0, 0}));
  // Emptied so that the next comparison sees the flags of the second call alone.
  flags.clear();
  // The root's name, Address Space, contains an "a", so the 0 for that pattern shows that the row
  // was skipped and not merely without a match.
  document_.FindTextInItem(AddressSpace(), {"a", "b"}, flags, FALSE, FALSE);
  EXPECT_EQ(flags, (std::vector<LONG>{0, 0}));
}

}  // namespace
}  // namespace quarnel::test
