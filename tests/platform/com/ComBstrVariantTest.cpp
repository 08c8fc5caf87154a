/*
 * Checks who owns the string in CComBSTR and CComVariant. Copying must make a second string, while
 * moving, Detach and Attach must pass on the one there is and leave the source empty, so that each
 * string is freed exactly once.
 */
#include <gtest/gtest.h>

#include "platform/com/ComBstr.h"
#include "platform/com/ComVariant.h"

namespace {

TEST(ComBstrTest, OwnsItsString) {
  CComBSTR text(L"Quarnel");
  EXPECT_EQ(7u, text.Length());
  CComBSTR copy = text;
  EXPECT_NE(static_cast<BSTR>(copy), static_cast<BSTR>(text));
  EXPECT_TRUE(copy == L"Quarnel");
  ASSERT_EQ(S_OK, copy.Append(L" DA"));
  EXPECT_STREQ(L"Quarnel DA", copy);
  EXPECT_TRUE(text == L"Quarnel");

  CComBSTR moved = std::move(copy);
  EXPECT_TRUE(!copy);
  BSTR detached = moved.Detach();
  EXPECT_TRUE(!moved);
  // Detach left the string without an owner; attaching it again lets moved free it.
  moved.Attach(detached);

  CComBSTR out(L"old");
  BSTR* slot = &out;  // frees the old string first
  EXPECT_EQ(nullptr, *slot);
  *slot = SysAllocString(L"new");
  EXPECT_TRUE(out == L"new");

  CComBSTR empty;
  EXPECT_EQ(0u, empty.Length());
  EXPECT_TRUE(empty == L"");
  // A null BSTR counts as an empty string, and copying it succeeds with null rather than with an
  // allocated empty string.
  BSTR target = nullptr;
  EXPECT_EQ(S_OK, empty.CopyTo(&target));
  EXPECT_EQ(nullptr, target);
  EXPECT_EQ(E_POINTER, text.CopyTo(nullptr));
}

TEST(ComVariantTest, CopiesAttachesAndConverts) {
  CComVariant text(L"12");
  CComVariant copy = text;
  ASSERT_EQ(VT_BSTR, copy.vt);
  EXPECT_NE(text.bstrVal, copy.bstrVal);
  ASSERT_EQ(S_OK, copy.ChangeType(VT_I4));
  EXPECT_EQ(12, copy.lVal);

  CComVariant converted;
  // With a source given, the result goes into converted and text stays a string; the call above
  // converted in place.
  ASSERT_EQ(S_OK, converted.ChangeType(VT_R8, &text));
  EXPECT_DOUBLE_EQ(12.0, converted.dblVal);
  EXPECT_EQ(VT_BSTR, text.vt);

  VARIANT raw;
  VariantInit(&raw);
  ASSERT_EQ(S_OK, text.Detach(&raw));
  EXPECT_EQ(VT_EMPTY, text.vt);
  CComVariant owner;
  ASSERT_EQ(S_OK, owner.Attach(&raw));
  EXPECT_EQ(VT_EMPTY, raw.vt);
  EXPECT_STREQ(L"12", owner.bstrVal);

  VARIANT out;
  ASSERT_EQ(S_OK, owner.CopyTo(&out));
  EXPECT_STREQ(L"12", out.bstrVal);
  VariantClear(&out);
  EXPECT_EQ(VT_BOOL, CComVariant(true).vt);
  // VARIANT_TRUE is -1, so storing a C++ true as 1 would fail here.
  EXPECT_EQ(VARIANT_TRUE, CComVariant(true).boolVal);
}

}  // namespace
