#include <gtest/gtest.h>

#include "platform/com/guid.h"
#include "platform/com/objbase.h"

namespace {

constexpr GUID kSample = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

TEST(GuidTest, StringRoundTrip) {
  OLECHAR text[39];
  ASSERT_EQ(39, StringFromGUID2(kSample, text, 39));
  EXPECT_STREQ(L"{B196B284-BAB4-101A-B69C-00AA00341D07}", text);
  CLSID parsed{};
  ASSERT_EQ(S_OK, CLSIDFromString(text, &parsed));
  EXPECT_TRUE(IsEqualGUID(kSample, parsed));

  ASSERT_EQ(S_OK, CLSIDFromString(L"{b196b284-bab4-101a-b69c-00aa00341d07}", &parsed));
  EXPECT_EQ(kSample, parsed);

  LPOLESTR allocated = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(kSample, &allocated));
  EXPECT_STREQ(text, allocated);
  CoTaskMemFree(allocated);
  IID iid{};
  ASSERT_EQ(S_OK, IIDFromString(L"{00000000-0000-0000-C000-000000000046}", &iid));
  EXPECT_TRUE(IsEqualIID(iid, IID_IUnknown));
}

TEST(GuidTest, SmallBufferWritesNothing) {
  OLECHAR text[38] = {L'x'};
  EXPECT_EQ(0, StringFromGUID2(kSample, text, 38));
  EXPECT_EQ(L'x', text[0]);
  EXPECT_EQ(0, StringFromGUID2(kSample, nullptr, 39));
}

TEST(GuidTest, MalformedStringsAreRefused) {
  const wchar_t* const cases[] = {
      L"",
      L"B196B284-BAB4-101A-B69C-00AA00341D07",     // no braces
      L"{B196B284-BAB4-101A-B69C-00AA00341D0}",    // short
      L"{B196B284-BAB4-101A-B69C-00AA00341D077}",  // long
      L"{B196B284-BAB4-101A-B69C-00AA00341D0G}",   // not hex
      L"{B196B284+BAB4-101A-B69C-00AA00341D07}",   // wrong separator
      L"{B196B284-BAB4-101AB69C-00AA00341D07-}",   // separator moved
      L"{ 196B284-BAB4-101A-B69C-00AA00341D07}",   // blank
  };
  for (const wchar_t* text : cases) {
    CLSID clsid = kSample;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(text, &clsid)) << "case: " << testing::PrintToString(text);
    EXPECT_EQ(GUID_NULL, clsid);
    IID iid = kSample;
    EXPECT_EQ(E_INVALIDARG, IIDFromString(text, &iid));
  }
  EXPECT_EQ(E_INVALIDARG, CLSIDFromString(L"{B196B284-BAB4-101A-B69C-00AA00341D07}", nullptr));
}

TEST(GuidTest, ComparisonAndHash) {
  GUID other = kSample;
  EXPECT_TRUE(IsEqualGUID(kSample, other));
  other.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualGUID(kSample, other));
  EXPECT_NE(std::hash<GUID>()(kSample), std::hash<GUID>()(other));
}

}  // namespace
