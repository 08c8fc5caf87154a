// An application's profile in the registry: typed reads with defaults, writes and deletions.

#include <gtest/gtest.h>

#include "platform/ui/core/ProfileStore.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {
namespace {

const std::string kProfile = "Software\\Maker\\Editor";

class ProfileStoreTest : public ::testing::Test {
 protected:
  TempRegistry registry_;
  CProfileStore profile_{HKEY_CURRENT_USER, L"Maker", L"Editor"};
};

TEST_F(ProfileStoreTest, ANumberIsAFourByteDwordAndATextAStringElseTheDefault) {
  const std::string section = kProfile + "\\Values";
  WriteDword(HKEY_CURRENT_USER, section, "Dword", 0xFFFFFFFB);
  WriteText(HKEY_CURRENT_USER, section, "Text", "12");
  WriteValue(HKEY_CURRENT_USER, section, "Binary", REG_BINARY, std::string("\x07\x00\x00\x00", 4));
  WriteValue(HKEY_CURRENT_USER, section, "Qword", REG_QWORD, std::string(8, '\x01'));
  WriteValue(HKEY_CURRENT_USER, section, "Expand", REG_EXPAND_SZ, std::string("$HOME/x\0", 8));

  EXPECT_EQ(profile_.GetInt(L"Values", L"Dword", 5), 0xFFFFFFFBu);
  for (const wchar_t* other : {L"Text", L"Binary", L"Qword", L"Expand", L"Missing"})
    EXPECT_EQ(profile_.GetInt(L"Values", other, 5), 5u) << other;
  EXPECT_EQ(profile_.GetInt(L"NoSection", L"Dword", 5), 5u);

  EXPECT_EQ(profile_.GetString(L"Values", L"Text", L"d"), L"12");
  EXPECT_EQ(profile_.GetString(L"Values", L"Expand", L"d"), L"$HOME/x");
  for (const wchar_t* other : {L"Dword", L"Binary", L"Missing"})
    EXPECT_EQ(profile_.GetString(L"Values", other, L"d"), L"d") << other;
  EXPECT_EQ(profile_.GetString(L"Values", L"Missing", nullptr), L"");
}

TEST_F(ProfileStoreTest, ReadingCreatesNoKeyAndWritingCreatesThem) {
  EXPECT_EQ(profile_.GetInt(L"Section", L"Value", 1), 1u);
  EXPECT_EQ(profile_.GetString(L"Section", L"Text", L""), L"");
  EXPECT_TRUE(profile_.WriteString(L"Section", L"Value", nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Maker"));

  EXPECT_TRUE(profile_.WriteInt(L"Section", L"Value", 7));
  EXPECT_TRUE(profile_.WriteString(L"Section", L"Text", L"Grüße"));
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kProfile + "\\Section", "Value"), 7u);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kProfile + "\\Section", "Text"), "Grüße");
}

TEST_F(ProfileStoreTest, DeletingAValueOrASectionAlsoSucceedsWhenNothingIsThere) {
  ASSERT_TRUE(profile_.WriteInt(L"Section", L"Value", 7));
  ASSERT_TRUE(profile_.WriteInt(L"Section\\Below", L"Deep", 1));
  ASSERT_TRUE(profile_.WriteInt(L"Other", L"Kept", 1));

  EXPECT_TRUE(profile_.WriteString(L"Section", L"Value", nullptr));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kProfile + "\\Section", "Value"));
  EXPECT_TRUE(profile_.WriteString(L"Section", L"Value", nullptr));

  EXPECT_TRUE(profile_.WriteString(L"Section", nullptr, nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProfile + "\\Section"));
  EXPECT_TRUE(profile_.WriteString(L"Section", nullptr, nullptr));
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kProfile + "\\Other", "Kept"), 1u);
}

TEST_F(ProfileStoreTest, WithoutARegistryKeyNothingIsReadOrWritten) {
  const CProfileStore unnamed(HKEY_CURRENT_USER, L"", L"Editor");
  EXPECT_FALSE(unnamed.WriteInt(L"Section", L"Value", 7));
  EXPECT_EQ(unnamed.GetInt(L"Section", L"Value", 3), 3u);
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, "Software"), 0u);
}

}  // namespace
}  // namespace quarnel::test
