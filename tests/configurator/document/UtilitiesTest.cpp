// The small helpers the document and the views share, and the guard of an object being made.

#include <fstream>

#include "configurator/document/CommonUtilities.h"
#include "configurator/document/TagItemGuard.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

TEST(CompactPathTextTest, Table) {
  struct Case {
    const char* text;
    int maxLength;
    const char* head;
    const char* expected;
  };
  const Case cases[] = {
      {"Port1\\Device1\\Item", 20, "\\\\", "Port1\\Device1\\Item"},
      {"Port1\\Device1\\Item", 18, "\\\\", "Port1\\Device1\\Item"},
      {"Port1\\Device1\\Folder1\\Folder2\\Item", 30, "\\\\", "Port1\\Device1\\...\\Folder2\\Item"},
      {"Port1\\Device1\\Folder1\\Folder2\\Item", 33, "\\\\", "Port1\\Device1\\...\\Folder2\\Item"},
      // Too short for the second component: the first one is kept instead.
      {"Port1\\Device1\\Folder1\\Folder2\\Item", 20, "\\\\", "Port1\\...\\Item"},
      // Too short for either: the last component alone, even when it is longer than the limit.
      {"Port1\\Device1\\Folder1\\Folder2\\Item", 12, "\\\\", "Item"},
      {"Port1\\Device1\\AVeryLongItemName", 10, "\\\\", "AVeryLongItemName"},
      // One separator after the head.
      {"Port1\\Item", 8, "\\\\", "Item"},
      // No separator after the head's length.
      {"Port1Device1Item\\x", 10, "Port1Device1Item\\", "x"},
      // A character of two bytes is never split.
      {"P\xC3\xA9rt\\Dev\\Folder\\Item", 18, "\\\\", "P\xC3\xA9rt\\Dev\\...\\Item"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    CompactPathText(text, c.maxLength, c.head, '\\');
    EXPECT_EQ(text, c.expected) << c.text << " to " << c.maxLength;
  }
}

TEST(NameCharSetsTest, FirstCharacterHasNoDigitsOrBlank) {
  const std::string first = GetNameFirstCharSet(), rest = GetNameCharSet();
  EXPECT_EQ(first.size(), 53u);
  EXPECT_EQ(first.find_first_of("0123456789 "), std::string::npos);
  EXPECT_EQ(rest, first + "0123456789 ");
}

TEST(FileQueriesTest, SizesAndFreeSpace) {
  TempFolder folder;
  const std::string path = folder.File("five.bin");
  std::ofstream(path) << "12345";
  EXPECT_EQ(GetFileSizeByName(path), 5u);
  EXPECT_EQ(GetFileSizeByName(folder.File("missing.bin")), 0u);
  double free = -1;
  EXPECT_TRUE(GetDiskFreeSpaceOfPath(path, free));
  EXPECT_GT(free, 0);
  free = -1;
  EXPECT_TRUE(GetDiskFreeSpaceOfPath(folder.File("not-yet.mdb"), free)) << "the folder it would go to";
  EXPECT_GT(free, 0);
  free = -1;
  EXPECT_FALSE(GetDiskFreeSpaceOfPath("/no/such/folder/x.mdb", free));
  EXPECT_EQ(free, -1) << "unchanged";
}

class TagItemGuardTest : public DocumentFixture {};

TEST_F(TagItemGuardTest, AnObjectNeverCommittedGoesAndACommittedOneStays) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  const auto childCount = [&] { return device->GetChildItems().size() + device->GetChildLevels().size(); };
  const size_t before = childCount();
  const std::string rows = Everything();
  {
    CTagItemGuard guard(New(device, 203, {{"Name", CComVariant(L"Half")}}), &document_);
    ASSERT_NE(guard.Get(), nullptr);
    EXPECT_EQ(childCount(), before + 1);
  }
  EXPECT_EQ(childCount(), before) << "the half-made item went";
  EXPECT_EQ(Everything(), rows);
  {
    CTagItemGuard guard(Add(device, 203, {{"Name", CComVariant(L"Whole")}}), &document_);
    guard.Release();
  }
  EXPECT_EQ(childCount(), before + 1);
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot"), "Whole;");
}

}  // namespace
}  // namespace quarnel::test
