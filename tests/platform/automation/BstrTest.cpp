// BSTR allocation, lengths and reallocation.

#include <cstring>

#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {
namespace {

TEST(Bstr, NullIsTheEmptyString) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // A null source gives a null BSTR, whereas the empty literal in the next test gives a real
  // allocation of length 0.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Bstr, LengthsCountCharactersAndBytes) {
  BSTR text = SysAllocString(L"abc");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(SysStringByteLen(text), 3 * sizeof(OLECHAR));
  EXPECT_EQ(text[3], L'\0');
  SysFreeString(text);

  BSTR empty = SysAllocString(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], L'\0');
  SysFreeString(empty);
}

TEST(Bstr, KeepsEmbeddedZeros) {
  const OLECHAR source[] = {L'a', L'\0', L'b'};
  BSTR text = SysAllocStringLen(source, 3);
  ASSERT_NE(text, nullptr);
  // The length comes from the count stored with the string; a search for the terminator would stop
  // at 1.
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(Text(text), std::wstring(source, 3));
  EXPECT_EQ(text[3], L'\0');
  SysFreeString(text);
}

TEST(Bstr, UninitialisedLengthIsZeroFilled) {
  BSTR text = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Text(text), std::wstring(4, L'\0'));
  SysFreeString(text);
}

TEST(Bstr, ByteLengthKeepsOddByteCounts) {
  BSTR bytes = SysAllocStringByteLen("abcde", 5);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SysStringByteLen(bytes), 5u);
  // The division rounds down, so the odd last byte is not part of any counted character.
  EXPECT_EQ(SysStringLen(bytes), 5 / sizeof(OLECHAR));
  EXPECT_EQ(std::memcmp(bytes, "abcde", 5), 0);
  // The bytes are followed by zero bytes and a whole null character.
  const char* raw = reinterpret_cast<const char*>(bytes);
  // Covers the padding from byte 5 up to 8 and then one whole OLECHAR, so reading the data as
  // characters still meets a terminator.
  for (std::size_t i = 5; i < 8 + sizeof(OLECHAR); ++i) EXPECT_EQ(raw[i], '\0') << i;

  // original takes over bytes and frees it on destruction, so there is no SysFreeString here.
  Var copy, original = Make(VT_BSTR, [bytes](VARIANT* v) { v->bstrVal = bytes; });
  ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
  EXPECT_EQ(SysStringByteLen(copy->bstrVal), 5u);
}

TEST(Bstr, RefusesLengthsBeyondTheCount) {
  // This many characters takes more bytes than the 32-bit length of a BSTR can count. The call
  // must fail rather than allocate a small block from a wrapped size.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReallocationMayReadFromTheOldString) {
  BSTR text = SysAllocString(L"hello world");
  // The source lies inside the string being replaced: text + 6 skips "hello ". The characters must
  // therefore be copied before the old block is released or reused.
  ASSERT_TRUE(SysReAllocStringLen(&text, text + 6, 5));
  EXPECT_EQ(Text(text), L"world");
  ASSERT_TRUE(SysReAllocString(&text, text + 1));
  EXPECT_EQ(Text(text), L"orld");
  // A null source succeeds and leaves text null, so the failing call further down starts from a
  // null string.
  ASSERT_TRUE(SysReAllocString(&text, nullptr));
  EXPECT_EQ(text, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
  EXPECT_FALSE(SysReAllocStringLen(&text, nullptr, 0xFFFFFFFFu));
  SysFreeString(text);
}

}  // namespace
}  // namespace quarnel::test
