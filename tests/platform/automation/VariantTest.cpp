// VARIANT life cycle: VariantInit, VariantClear, VariantCopy and VariantCopyInd.

#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {
namespace {

TEST(Variant, InitMakesEmpty) {
  VARIANT v;
  // A type other than VT_EMPTY goes in first, so the check below passes only if VariantInit writes
  // vt.
  v.vt = VT_I4;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Variant, ClearReleasesWhatItOwns) {
  CountingUnknown object;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  // This reference belongs to v. VariantClear has to give it back, which takes the count from 2 to
  // the 1 checked below.
  object.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(object.references, 1u);

  v.vt = VT_DISPATCH;
  // Clearing an interface needs only Release, which IDispatch inherits from IUnknown, so the plain
  // IUnknown object can stand in through this cast.
  v.pdispVal = reinterpret_cast<IDispatch*>(static_cast<IUnknown*>(&object));
  object.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.references, 1u);

  // A reference owns nothing.
  v.vt = VT_BYREF | VT_UNKNOWN;
  IUnknown* pointer = &object;
  v.ppunkVal = &pointer;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.references, 1u);
}

TEST(Variant, ClearRefusesBadTypesAndLockedArrays) {
  VARIANT v;
  VariantInit(&v);
  // VARENUM has no type 15: VT_DECIMAL is 14 and VT_I1 is 16. The refused clear has to leave vt as
  // it was.
  v.vt = 15;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 15);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);

  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
  // A locked array cannot be destroyed. The failed clear keeps vt and parray, so the same VARIANT
  // can be cleared once the lock is gone.
  ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_BSTR);
  ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(Variant, CopyIsDeep) {
  Var text = Bstr(L"abc");
  Var copy = I4(1);
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_NE(copy->bstrVal, text->bstrVal);
  EXPECT_EQ(Text(copy->bstrVal), L"abc");

  CountingUnknown object;
  Var unknown = Make(VT_UNKNOWN, [&object](VARIANT* v) { v->punkVal = &object; object.AddRef(); });
  ASSERT_EQ(VariantCopy(&copy, &unknown), S_OK);  // also frees the string held before
  // Three holders: the test's own object, unknown and copy.
  EXPECT_EQ(object.references, 3u);

  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_VARIANT;
  // The lower bound is 1, so the valid indexes are 1 and 2, and index 2 lands in elements[1] of
  // the raw data.
  array.parray = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  LONG index = 2;
  ASSERT_EQ(SafeArrayPutElement(array.parray, &index, &text), S_OK);
  ASSERT_EQ(VariantCopy(&copy, &array), S_OK);
  // Overwriting copy with the array dropped its interface reference, so the count goes from 3 back
  // to 2.
  EXPECT_EQ(object.references, 2u);
  ASSERT_NE(copy->parray, array.parray);
  VARIANT* elements = nullptr;
  ASSERT_EQ(SafeArrayAccessData(copy->parray, reinterpret_cast<void**>(&elements)), S_OK);
  EXPECT_EQ(Text(elements[1].bstrVal), L"abc");
  EXPECT_NE(elements[1].bstrVal, text->bstrVal);
  SafeArrayUnaccessData(copy->parray);
  // A plain VARIANT has no destructor, so the array has to be cleared by hand.
  EXPECT_EQ(VariantClear(&array), S_OK);
}

TEST(Variant, CopyChecksItsArguments) {
  Var copy = I4(3);
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = VT_VECTOR | VT_I4;
  EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
  EXPECT_TRUE(SameValue(copy.Get(), I4(3).Get()));
  EXPECT_EQ(VariantCopy(nullptr, &copy), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(&copy, nullptr), E_INVALIDARG);
  // Copying onto itself must keep the value; clearing the destination first would leave VT_EMPTY
  // instead of 3.
  EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);
  EXPECT_TRUE(SameValue(copy.Get(), I4(3).Get()));
}

TEST(Variant, CopyIndFollowsReferences) {
  BSTR text = SysAllocString(L"xyz");
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_BSTR;
  // The VARIANT only borrows text, so the test frees the string itself at the end.
  reference.pbstrVal = &text;
  Var copy;
  ASSERT_EQ(VariantCopyInd(&copy, &reference), S_OK);
  EXPECT_EQ(copy->vt, VT_BSTR);
  EXPECT_NE(copy->bstrVal, text);
  EXPECT_EQ(Text(copy->bstrVal), L"xyz");

  DECIMAL decimal{};
  // 150 with scale 2 is 1.50. The copy must hold the DECIMAL itself and not the pointer to it.
  decimal.scale = 2;
  decimal.Lo64 = 150;
  reference.vt = VT_BYREF | VT_DECIMAL;
  reference.pdecVal = &decimal;
  ASSERT_EQ(VariantCopyInd(&copy, &reference), S_OK);
  EXPECT_TRUE(SameValue(copy.Get(), Dec(false, 150, 2).Get()));

  Var inner = I2(-4);
  reference.vt = VT_BYREF | VT_VARIANT;
  reference.pvarVal = &inner;
  // Source and destination are one VARIANT, so the pointer to inner has to be read before it is
  // overwritten. Afterwards reference holds -4 by value.
  ASSERT_EQ(VariantCopyInd(&reference, &reference), S_OK);  // in place
  EXPECT_TRUE(SameValue(reference, I2(-4).Get()));

  VARIANT loop;
  VariantInit(&loop);
  loop.vt = VT_BYREF | VT_VARIANT;
  // The VARIANT points at itself, so following the references would never reach a value.
  loop.pvarVal = &loop;
  EXPECT_EQ(VariantCopyInd(&copy, &loop), E_INVALIDARG);
  SysFreeString(text);
}

}  // namespace
}  // namespace quarnel::test
