// The version block of a module: the program's own, a language catalog's version entries, and a
// catalog without any.

#include <gtest/gtest.h>

#include <string>

#include "configurator/database/ModuleVersion.h"
#include "platform/kernel/text.h"
#include "tests/support/ui/MapResourceCatalog.h"

namespace quarnel::test {
namespace {

TEST(ModuleVersionTest, TheProgramsOwnBlock) {
  CModuleVersion version;
  ASSERT_TRUE(version.GetFileVersionInfo(nullptr));
  EXPECT_EQ(version.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(version.GetValue(L"CompanyName"), L"Brevant");
  EXPECT_EQ(version.GetValue(L"ProductName"), L"QuarnelConfigurator");
  EXPECT_EQ(version.GetValue(L"ResourceVersion"), L"1");
  EXPECT_EQ(version.GetValue(L"NoSuchValue"), L"");
  // The fixed numbers are those of the texts: "1.0.0.0" and "1.0".
  EXPECT_EQ(version.GetValue(L"FileVersion"), L"1.0.0.0");
  EXPECT_EQ(version.dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(version.dwFileVersionLS, 0u);
  EXPECT_EQ(version.dwProductVersionMS, 0x00010000u);
}

TEST(ModuleVersionTest, ACatalogsVersionEntriesAreItsBlock) {
  const MapResourceCatalog catalog({{"VERSION/CompanyName", L"Brevant Deutschland"},
                             {"VERSION/FileVersion", L"2, 1, 0, 7"},
                             {"VERSION/ResourceVersion", L"1"},
                             {"STRINGTABLE/ProductName", L"not a version entry"}});
  CModuleVersion version;
  ASSERT_TRUE(version.GetFileVersionInfo(&catalog));
  EXPECT_EQ(version.GetValue(L"CompanyName"), L"Brevant Deutschland");
  EXPECT_EQ(version.GetValue(L"ResourceVersion"), L"1");
  EXPECT_EQ(version.GetValue(L"ProductName"), L"");
  EXPECT_EQ(version.dwFileVersionMS, 0x00020001u);
  EXPECT_EQ(version.dwFileVersionLS, 0x00000007u);
  EXPECT_EQ(version.dwProductVersionMS, 0u);
}

// A module without a block answers nothing, also when the object read another block before.
TEST(ModuleVersionTest, ACatalogWithoutVersionEntriesHasNoBlock) {
  const MapResourceCatalog catalog({{"STRINGTABLE/128", L"QuarnelKonfigurator"}});
  CModuleVersion version;
  EXPECT_EQ(version.GetValue(L"CompanyName"), L"");
  ASSERT_TRUE(version.GetFileVersionInfo(nullptr));
  EXPECT_FALSE(version.GetFileVersionInfo(&catalog));
  EXPECT_EQ(version.GetValue(L"CompanyName"), L"");
  EXPECT_EQ(version.GetValue(L"ResourceVersion"), L"");
  EXPECT_EQ(version.dwSignature, 0u);
  EXPECT_EQ(version.dwFileVersionMS, 0u);
}

// Version texts that are not four numbers give what they hold up to where they stop.
TEST(ModuleVersionTest, FixedNumbersReadFromTheVersionText) {
  struct SCase {
    const wchar_t* text;
    DWORD ms;
    DWORD ls;
  };
  const SCase cases[] = {{L"3.4", 0x00030004, 0},
                         {L"1.2.3.4.5", 0x00010002, 0x00030004},
                         {L"5.x.1", 0x00050000, 0},
                         {L"70000.1", 0, 0},
                         {L"beta", 0, 0},
                         {L"", 0, 0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(platform::text::ToUtf8(c.text));
    const MapResourceCatalog catalog({{"VERSION/ProductVersion", c.text}});
    CModuleVersion version;
    ASSERT_TRUE(version.GetFileVersionInfo(&catalog));
    EXPECT_EQ(version.dwProductVersionMS, c.ms);
    EXPECT_EQ(version.dwProductVersionLS, c.ls);
  }
}

}  // namespace
}  // namespace quarnel::test
