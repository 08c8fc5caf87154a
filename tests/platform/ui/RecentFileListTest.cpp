// The recent-file list: order, size, its menu texts and its profile section.

#include <gtest/gtest.h>

#include "platform/ui/core/ProfileStore.h"
#include "platform/ui/core/RecentFileList.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {
namespace {

std::vector<std::wstring> Files(const CRecentFileList& list) {
  std::vector<std::wstring> files;
  for (size_t i = 0; i < list.GetSize(); ++i) files.push_back(list[i]);
  return files;
}

TEST(RecentFileListTest, NewestFirstWithoutDuplicatesUpToItsSize) {
  CRecentFileList list(3, 30);
  for (const wchar_t* path : {L"/a.mdb", L"/b.mdb", L"/a.mdb", L"/c.mdb", L"/d.mdb", L""}) list.Add(path);
  EXPECT_EQ(Files(list), (std::vector<std::wstring>{L"/d.mdb", L"/c.mdb", L"/a.mdb"}));
  list.Remove(1);
  list.Remove(7);
  EXPECT_EQ(Files(list), (std::vector<std::wstring>{L"/d.mdb", L"/a.mdb"}));
}

TEST(RecentFileListTest, MenuTextsKeepTheRootAndAsMuchOfTheEndAsFits) {
  struct Case {
    std::wstring path;
    std::wstring shown;
  };
  const Case cases[] = {
      {L"/srv/plant/line1.mdb", L"/srv/plant/line1.mdb"},
      {L"/home/operator/configurations/line1.mdb", L"/.../configurations/line1.mdb"},
      {L"/home/operator/configurations/north/line1.mdb", L"/.../north/line1.mdb"},
      {L"/very/long/folder/name/without/end/a_rather_long_name.mdb", L"/.../a_rather_long_name.mdb"},
      {L"/x/a_database_name_longer_than_thirty.mdb", L"a_database_name_longer_than_thirty.mdb"},
      {L"relative/folder/that/is/long/enough/x.mdb", L".../that/is/long/enough/x.mdb"},
  };
  for (const Case& c : cases) {
    CRecentFileList list(4, 30);
    list.Add(c.path);
    EXPECT_EQ(list.GetDisplayName(0), c.shown) << c.path;
  }
}

TEST(RecentFileListTest, TheSectionHoldsExactlyTheList) {
  const TempRegistry registry;
  const CProfileStore profile(HKEY_CURRENT_USER, L"Maker", L"Editor");
  const std::string section = "Software\\Maker\\Editor\\Recent File List";
  WriteText(HKEY_CURRENT_USER, section, "File1", "/one.mdb");
  WriteText(HKEY_CURRENT_USER, section, "File3", "/three.mdb");
  WriteText(HKEY_CURRENT_USER, section, "File9", "/beyond.mdb");

  CRecentFileList list(4, 30);
  list.ReadList(profile);
  EXPECT_EQ(Files(list), (std::vector<std::wstring>{L"/one.mdb", L"/three.mdb"}));

  list.Add(L"/new.mdb");
  list.WriteList(profile);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, section, "File1"), "/new.mdb");
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, section, "File2"), "/one.mdb");
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, section, "File3"), "/three.mdb");
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, section), 3u);
}

}  // namespace
}  // namespace quarnel::test
