/*
 * Checks the conversion, comparison and naming of variants. Conversions go from one scalar to
 * another, between arrays and scalars, and either into a second variant or in place, where a
 * failure must leave the value untouched. Element access by SafeArrayGetVariant and
 * SafeArrayPutVariant is tested on its own and also used to build arrays for other tests.
 * Comparison decides whether a value counts as changed, so for some types it reports a difference
 * even for equal contents.
 */
#include "runtime/core/values/VariantUtils.h"

#include <gtest/gtest.h>

#include "tests/runtime/core/values/ValueTestSupport.h"

namespace quarnel::test {
namespace {

struct ScalarChange {
  const char* name;
  Var source;
  VARTYPE target;
  HRESULT expected;
  Var result;  // compared only on success
};

class ScalarChangeTest : public ::testing::TestWithParam<ScalarChange> {};

TEST_P(ScalarChangeTest, RefusesSignChangesTheWayTheTableSays) {
  const ScalarChange& change = GetParam();
  Var out;
  EXPECT_EQ(VariantChangeTypeChecked(&out, &change.source, 0, change.target), change.expected);
  // Failing rows leave result empty, and nothing is claimed here about what a failed conversion
  // leaves in out.
  if (SUCCEEDED(change.expected)) {
    EXPECT_TRUE(SameValue(out.Get(), change.result.Get()));
  }
}

// The rows sit on both sides of each limit: 0x7FFF fits into an I2, whereas 0x8000 is 32768 and
// does not. A negative number is refused for an unsigned target instead of being reinterpreted, so
// -1 never becomes 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Table, ScalarChangeTest,
    ::testing::Values(ScalarChange{"I2MinusOneToUI2", I2(-1), VT_UI2, DISP_E_OVERFLOW, {}},
                      ScalarChange{"I1MinusOneToUI1", I1(-1), VT_UI1, DISP_E_OVERFLOW, {}},
                      ScalarChange{"I4NegativeToUI4", I4(-5), VT_UI4, DISP_E_OVERFLOW, {}},
                      ScalarChange{"I4PositiveToUI1", I4(5), VT_UI1, S_OK, UI1(5)},
                      ScalarChange{"UI4HighBitToI4", UI4(0x80000000u), VT_I4, DISP_E_OVERFLOW, {}},
                      ScalarChange{"UI4LargestToI4", UI4(0x7FFFFFFF), VT_I4, S_OK, I4(0x7FFFFFFF)},
                      ScalarChange{"UI4AboveI2", UI4(0x8000), VT_I2, DISP_E_OVERFLOW, {}},
                      ScalarChange{"UI4LargestI2", UI4(0x7FFF), VT_I2, S_OK, I2(0x7FFF)},
                      ScalarChange{"UI2To200ToI1", UI2(200), VT_I1, DISP_E_OVERFLOW, {}},
                      ScalarChange{"UI2HighBitToI2", UI2(0x8000), VT_I2, DISP_E_OVERFLOW, {}},
                      ScalarChange{"UI2To200ToI2", UI2(200), VT_I2, S_OK, I2(200)},
                      ScalarChange{"UI1HighBitToI1", UI1(128), VT_I1, DISP_E_OVERFLOW, {}},
                      ScalarChange{"UI1LargestI1", UI1(127), VT_I1, S_OK, I1(127)},
                      ScalarChange{"TextToNumber", Bstr(L"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeVariantTypeTest, BooleanFlagTurnsTrueIntoOne) {
  Var out;
  // A true VARIANT_BOOL is stored as -1, and that is what a plain conversion to a number gives.
  // The flag turns it into 1, while false stays 0 either way.
  EXPECT_EQ(ChangeVariantType(&out, &Bool(true), CHANGETYPE_BOOL_AS_ONE, VT_R8), S_OK);
  EXPECT_TRUE(SameValue(out.Get(), R8(1.0).Get()));
  EXPECT_EQ(ChangeVariantType(&out, &Bool(true), 0, VT_R8), S_OK);
  EXPECT_TRUE(SameValue(out.Get(), R8(-1.0).Get()));
  EXPECT_EQ(ChangeVariantType(&out, &Bool(false), CHANGETYPE_BOOL_AS_ONE, VT_I2), S_OK);
  EXPECT_TRUE(SameValue(out.Get(), I2(0).Get()));
}

TEST(ChangeVariantTypeTest, NullSourceConvertsInPlace) {
  Var value = Bool(true);
  // With a null source the first argument is both input and output. The reverse, a null
  // destination with a valid source, is an error.
  EXPECT_EQ(ChangeVariantType(&value, nullptr, CHANGETYPE_BOOL_AS_ONE, VT_I4), S_OK);
  EXPECT_TRUE(SameValue(value.Get(), I4(1).Get()));
  EXPECT_EQ(ChangeVariantType(nullptr, &value, 0, VT_I4), E_INVALIDARG);
}

TEST(ChangeVariantTypeTest, TextThatDoesNotConvertStaysAsItWas) {
  Var value = Bstr(L"12");
  EXPECT_EQ(ChangeVariantType(&value, nullptr, 0, VT_I4), S_OK);
  EXPECT_TRUE(SameValue(value.Get(), I4(12).Get()));
  Var letters = Bstr(L"abc");
  // In place there is no second copy to fall back on, so a failed conversion has to leave the
  // original text in the variant.
  EXPECT_EQ(ChangeVariantType(&letters, nullptr, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(SameValue(letters.Get(), Bstr(L"abc").Get()));
}

TEST(ArrayChangeTest, RealArrayInPlaceToIntegersRoundsHalfToEven) {
  // Both 1.5 and 2.5 become 2, since a half goes to the even neighbour; rounding halves up would
  // give 3 for the second. The unusual lower bound 3 shows that the new array takes over the
  // bounds of the old one.
  Var value = R8Array({1.5, 2.5}, 3);
  EXPECT_EQ(ChangeVariantType(&value, nullptr, 0, VT_ARRAY | VT_I4), S_OK);
  ASSERT_EQ(value->vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(Elements<LONG>(&value), (std::vector<LONG>{2, 2}));
  LONG lowerBound = 0;
  SafeArrayGetLBound(value->parray, 1, &lowerBound);
  EXPECT_EQ(lowerBound, 3);
}

TEST(ArrayChangeTest, ArrayToScalarTakesTheFirstElement) {
  // With the lower bound 7 the first element has index 7, so code that always read index 0 would
  // fail. The value 1.5 is exact in an R4, so it can be compared directly.
  const Var source = R8Array({1.5, 2.5}, 7);
  Var out;
  EXPECT_EQ(ChangeVariantType(&out, &source, 0, VT_R4), S_OK);
  EXPECT_TRUE(SameValue(out.Get(), R4(1.5f).Get()));
}

TEST(ArrayChangeTest, ScalarBecomesOneElementVectorFromZero) {
  Var out;
  EXPECT_EQ(ChangeVariantType(&out, &I4(42), 0, VT_ARRAY | VT_BSTR), S_OK);
  ASSERT_EQ(out->vt, VT_ARRAY | VT_BSTR);
  // Starts at -1 so that the expected 0 can only come from the call.
  LONG lowerBound = -1;
  SafeArrayGetLBound(out->parray, 1, &lowerBound);
  EXPECT_EQ(lowerBound, 0);
  EXPECT_EQ(Texts(&out), (std::vector<std::wstring>{L"42"}));

  Var variants;
  // An element of a variant array can hold any type, so the R4 is stored as it is, without a
  // conversion.
  EXPECT_EQ(ChangeVariantType(&variants, &R4(0.5f), 0, VT_ARRAY | VT_VARIANT), S_OK);
  LONG index = 0;
  Var element;
  EXPECT_EQ(SafeArrayGetVariant(&variants, &index, &element), S_OK);
  EXPECT_TRUE(SameValue(element.Get(), R4(0.5f).Get()));
}

TEST(ArrayChangeTest, TwoDimensionalSourceIsRefused) {
  // Two dimensions are refused for both an array and a scalar target, and out stays empty.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  Var source;
  source->vt = VT_ARRAY | VT_I4;
  source->parray = SafeArrayCreate(VT_I4, 2, bounds);
  Var out;
  EXPECT_EQ(ChangeVariantType(&out, &source, 0, VT_ARRAY | VT_R8), DISP_E_BADVARTYPE);
  EXPECT_EQ(ChangeVariantType(&out, &source, 0, VT_R8), DISP_E_BADVARTYPE);
  EXPECT_EQ(out->vt, VT_EMPTY);
}

TEST(ArrayChangeTest, FailureInPlaceLeavesTheSourceAsItWas) {
  // The first element converts and the second fails, so the new array is already partly filled at
  // that point. The original may be replaced only after every element has succeeded; the unchanged
  // pointer and texts confirm that.
  Var value = BstrArray({L"1", L"x", L"3"});
  SAFEARRAY* const before = value->parray;
  EXPECT_EQ(ChangeVariantType(&value, nullptr, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(value->vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(value->parray, before);
  EXPECT_EQ(Texts(&value), (std::vector<std::wstring>{L"1", L"x", L"3"}));
}

TEST(ArrayChangeTest, SameTypeInPlaceIsLeftAlone) {
  Var value = R8Array({1.0, 2.0});
  SAFEARRAY* const before = value->parray;
  EXPECT_EQ(ChangeVariantType(&value, nullptr, 0, VT_ARRAY | VT_R8), S_OK);
  // The unchanged pointer shows that no new array was built when the type already matches.
  EXPECT_EQ(value->parray, before);
}

TEST(ArrayChangeTest, ChangeIntoAnotherVariantKeepsTheSource) {
  const Var source = BstrArray({L"4", L"5"}, 1);
  Var out;
  EXPECT_EQ(ChangeVariantType(&out, &source, 0, VT_ARRAY | VT_UI2), S_OK);
  EXPECT_EQ(Elements<USHORT>(&out), (std::vector<USHORT>{4, 5}));
  EXPECT_EQ(Texts(&source), (std::vector<std::wstring>{L"4", L"5"}));
}

TEST(ArrayChangeTest, ByReferenceArrayIsConvertedFromWhatItRefersTo) {
  Var target = R8Array({1.0, 2.0});
  Var reference;
  reference->vt = VT_BYREF | VT_ARRAY | VT_R8;
  // The reference points into target and owns nothing, so target has to outlive it.
  reference->pparray = &target->parray;
  Var out;
  EXPECT_EQ(ChangeVariantType(&out, &reference, 0, VT_ARRAY | VT_I4), S_OK);
  EXPECT_EQ(Elements<LONG>(&out), (std::vector<LONG>{1, 2}));
  // ChangeVariantType follows the reference, but ChangeArrayType and SafeArrayGetVariant refuse
  // one. Callers of those two have to resolve it themselves first.
  EXPECT_EQ(ChangeArrayType(&out, &reference, 0, VT_ARRAY | VT_I4), E_INVALIDARG);
  LONG index = 0;
  Var element;
  EXPECT_EQ(SafeArrayGetVariant(&reference, &index, &element), E_INVALIDARG);
}

TEST(ArrayChangeTest, StricterOverflowHoldsForElements) {
  // The 1 would fit but the -1 does not, and a single element out of range fails the whole
  // conversion.
  const Var source = NumericArray<SHORT>(VT_I2, {1, -1});
  Var out;
  EXPECT_EQ(ChangeVariantType(&out, &source, 0, VT_ARRAY | VT_UI2), DISP_E_OVERFLOW);
}

TEST(ArrayChangeTest, VariantArraysConvertByTheirElementsOwnTypes) {
  Var source;
  source->vt = VT_ARRAY | VT_VARIANT;
  source->parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  // The elements have different types, a text and a real, so the source type has to be read from
  // each element rather than from the array. They become 12 and 3.
  LONG index = 0;
  EXPECT_EQ(SafeArrayPutVariant(source->parray, &index, &Bstr(L"12")), S_OK);
  index = 1;
  EXPECT_EQ(SafeArrayPutVariant(source->parray, &index, &R8(3.0)), S_OK);

  Var element;
  // The index is still 1 from the put above, so this reads the real.
  EXPECT_EQ(SafeArrayGetVariant(&source, &index, &element), S_OK);
  EXPECT_TRUE(SameValue(element.Get(), R8(3.0).Get()));

  Var out;
  EXPECT_EQ(ChangeVariantType(&out, &source, 0, VT_ARRAY | VT_I4), S_OK);
  EXPECT_EQ(Elements<LONG>(&out), (std::vector<LONG>{12, 3}));
}

TEST(ArrayElementTest, PutConvertsToTheElementTypeAndRefusesArrays) {
  Var array = NumericArray<LONG>(VT_I4, {0, 0});
  LONG index = 1;
  // The I2 is converted to the array's own I4 before it is stored; copying its bytes unchanged
  // would be wrong for a wider element.
  EXPECT_EQ(SafeArrayPutVariant(array->parray, &index, &I2(-7)), S_OK);
  EXPECT_EQ(Elements<LONG>(&array), (std::vector<LONG>{0, -7}));
  index = 0;
  EXPECT_EQ(SafeArrayPutVariant(array->parray, &index, &Bstr(L"12")), S_OK);  // the number, not the text
  EXPECT_EQ(Elements<LONG>(&array), (std::vector<LONG>{12, -7}));
  // A whole array cannot become one element of another.
  EXPECT_EQ(SafeArrayPutVariant(array->parray, &index, &R8Array({1.0})), DISP_E_BADVARTYPE);
  // Valid indexes are 0 and 1, so 2 is just past the end and reported as a bad index.
  index = 2;
  EXPECT_EQ(SafeArrayPutVariant(array->parray, &index, &I4(1)), DISP_E_BADINDEX);
}

TEST(ArrayElementTest, GetNeedsAnArray) {
  Var out;
  LONG index = 0;
  // A scalar and a null variant get the same error as a reference to an array: the function wants
  // a variant that holds an array directly.
  EXPECT_EQ(SafeArrayGetVariant(&I4(1), &index, &out), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVariant(nullptr, &index, &out), E_INVALIDARG);
  const Var texts = BstrArray({L"a"});
  EXPECT_EQ(SafeArrayGetVariant(&texts, &index, &out), S_OK);
  EXPECT_TRUE(SameValue(out.Get(), Bstr(L"a").Get()));
}

struct Comparison {
  const char* name;
  Var a;
  Var b;
  bool equal;
};

class ValuesEqualTest : public ::testing::TestWithParam<Comparison> {};

TEST_P(ValuesEqualTest, DecidesWhetherAValueChanged) {
  const Comparison& c = GetParam();
  EXPECT_EQ(VariantValuesEqual(&c.a, &c.b), c.equal);
  // The two functions have to be exact opposites, so every row checks both.
  EXPECT_EQ(VariantValuesDiffer(&c.a, &c.b), !c.equal);
}

// Equality needs the same type, so I4 5 and I2 5 differ, and text is compared with regard to case.
// Arrays must also match in lower bound and length. Decimal, I8 and Int have no comparison, so
// equal numbers in two variants still count as different and such a value is treated as changed.
INSTANTIATE_TEST_SUITE_P(
    Table, ValuesEqualTest,
    ::testing::Values(Comparison{"EmptyEmpty", Empty(), Empty(), true},
                      Comparison{"NullNull", Null(), Null(), true},
                      Comparison{"SameI4", I4(5), I4(5), true},
                      Comparison{"OtherI4", I4(5), I4(6), false},
                      Comparison{"TypesDiffer", I4(5), I2(5), false},
                      Comparison{"SameText", Bstr(L"abc"), Bstr(L"abc"), true},
                      Comparison{"TextCase", Bstr(L"abc"), Bstr(L"aBc"), false},
                      Comparison{"SameBool", Bool(true), Bool(true), true},
                      Comparison{"SameR8", R8(2.5), R8(2.5), true},
                      Comparison{"SameCurrency", Cy(12345), Cy(12345), true},
                      Comparison{"OtherCurrency", Cy(12345), Cy(12346), false},
                      Comparison{"SameDate", Date(1.5), Date(1.5), true},
                      Comparison{"SameI1", I1(-3), I1(-3), true},
                      Comparison{"OtherUI2", UI2(1), UI2(2), false},
                      Comparison{"SameUI4", UI4(7), UI4(7), true},
                      Comparison{"DecimalNeverEqual", Dec(false, 15, 1), Dec(false, 15, 1), false},
                      Comparison{"I8NeverEqual", I8(1), I8(1), false},
                      Comparison{"IntNeverEqual", Int(1), Int(1), false},
                      Comparison{"SameRealArray", R8Array({1, 2}), R8Array({1, 2}), true},
                      Comparison{"OtherRealArray", R8Array({1, 2}), R8Array({1, 3}), false},
                      Comparison{"OtherLowerBound", R8Array({1, 2}, 0), R8Array({1, 2}, 1), false},
                      Comparison{"OtherLength", R8Array({1, 2}), R8Array({1, 2, 3}), false},
                      Comparison{"EmptyArrays", R8Array({}), R8Array({}), true},
                      Comparison{"ArrayElementTypes", R8Array({1}), NumericArray<LONG>(VT_I4, {1}), false},
                      Comparison{"SameTexts", BstrArray({L"ab", L"c"}), BstrArray({L"ab", L"c"}), true},
                      Comparison{"TextsDifferInCase", BstrArray({L"ab", L"c"}), BstrArray({L"aB", L"c"}), false},
                      Comparison{"TextsDifferInLength", BstrArray({L"ab"}), BstrArray({L"abc"}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValuesEqualTest, AValueEqualsItselfEvenWithoutAComparison) {
  const Var decimal = Dec(true, 1, 0);
  // Both arguments are the same address, which is enough for equality. A decimal in two separate
  // variants would compare as different, as the table shows.
  EXPECT_TRUE(VariantValuesEqual(&decimal, &decimal));
}

TEST(ValuesEqualTest, VariantArraysCompareElementByElement) {
  // Each call builds a separate array, so the comparison cannot succeed by identity and has to
  // look at the elements. Their types differ, an I4 and a text, and the text is again compared by
  // case.
  auto make = [](const wchar_t* text) {
    Var array;
    array->vt = VT_ARRAY | VT_VARIANT;
    array->parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    LONG index = 0;
    SafeArrayPutVariant(array->parray, &index, &I4(1));
    index = 1;
    SafeArrayPutVariant(array->parray, &index, &Bstr(text));
    return array;
  };
  EXPECT_TRUE(VariantValuesEqual(&make(L"x"), &make(L"x")));
  EXPECT_FALSE(VariantValuesEqual(&make(L"x"), &make(L"X")));
}

struct TypeName {
  VARTYPE vt;
  const wchar_t* name;
};

class VarTypeNameTest : public ::testing::TestWithParam<TypeName> {};

TEST_P(VarTypeNameTest, NamesBaseTypeWithFlagPrefixes) {
  EXPECT_EQ(VarTypeName(GetParam().vt), GetParam().name);
}

// 0x2003 splits into the array flag 0x2000 and base type 3. 0xFFFF has every flag bit set, so it
// has to be recognised as a whole before any flags are taken apart. With several flags the
// prefixes come in a fixed order, such as reference before array. An unknown base type is reported
// as invalid but keeps its prefix.
INSTANTIATE_TEST_SUITE_P(Table, VarTypeNameTest,
                         ::testing::Values(TypeName{0x2003, L"VT_ARRAY | VT_I4"}, TypeName{0xFFFF, L"VT_ILLEGAL"},
                                           TypeName{VT_BYREF | VT_ARRAY | VT_R8, L"VT_BYREF | VT_ARRAY | VT_R8"},
                                           TypeName{VT_RESERVED | VT_VECTOR | VT_BOOL,
                                                    L"VT_RESERVED | VT_VECTOR | VT_BOOL"},
                                           TypeName{VT_EMPTY, L"VT_EMPTY"}, TypeName{VT_UI4, L"VT_UI4"},
                                           TypeName{VT_RECORD, L"VT_RECORD"}, TypeName{VT_CLSID, L"VT_CLSID"},
                                           TypeName{VT_BSTR_BLOB, L"VT_BSTR_BLOB"},
                                           TypeName{15, L"(Invalid type)"},
                                           TypeName{VT_ARRAY | 37, L"VT_ARRAY | (Invalid type)"}));

TEST(VarTypeClassTest, SupportedAndNumericTypes) {
  // The array, reference and reserved flags do not affect support, but the vector flag rules out
  // even a supported base type.
  for (VARTYPE vt : {VT_EMPTY, VT_DECIMAL, VT_I1, VT_UI4, VT_INT, VT_UINT, VT_RECORD}) {
    EXPECT_TRUE(IsSupportedVarType(vt)) << vt;
    EXPECT_TRUE(IsSupportedVarType(vt | VT_ARRAY | VT_BYREF | VT_RESERVED)) << vt;
    EXPECT_FALSE(IsSupportedVarType(vt | VT_VECTOR)) << vt;
  }
  // The list type is written out because the plain number 15 is mixed with the VT_ constants.
  for (VARTYPE vt : std::initializer_list<VARTYPE>{15, VT_I8, VT_UI8, VT_VOID, VT_LPWSTR, VT_FILETIME, VT_ILLEGAL}) {
    EXPECT_FALSE(IsSupportedVarType(vt)) << vt;
  }
  // Being numeric is independent of being supported: I8 and UI8 are refused above yet count as
  // numbers here.
  for (VARTYPE vt : {VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8,
                     VT_INT, VT_UINT}) {
    EXPECT_TRUE(IsNumericVarType(vt)) << vt;
  }
  // Dates and booleans are stored as numbers but do not count as numeric.
  for (VARTYPE vt : {VT_EMPTY, VT_DATE, VT_BOOL, VT_BSTR, VT_ERROR, VT_VARIANT}) {
    EXPECT_FALSE(IsNumericVarType(vt)) << vt;
  }
}

}  // namespace
}  // namespace quarnel::test
