// VarCmp: ordering of scalar values.

#include <cmath>
#include <limits>

#include "platform/kernel/system.h"
#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {
namespace {

// Runs VarCmp over a table of value pairs and compares the returned code, which is either an
// ordering or an error. Each Comparison row becomes one parameterised test through VarCmpTable.
// Cases that need hand-built variants, such as objects, references, arrays and invalid types,
// follow as separate tests.
struct Comparison {
  const char* name;
  Var left;
  Var right;
  // Orderings and failures share this field, because VARCMP_LT, EQ, GT and NULL are returned as
  // HRESULT values too.
  HRESULT expected;
  ULONG flags = 0;
};

// Googletest finds this overload by argument lookup and shows the row's name; without it a failure
// would print the bytes of the struct.
void PrintTo(const Comparison& c, std::ostream* out) { *out << c.name; }

class VarCmpTable : public ::testing::TestWithParam<Comparison> {};

TEST_P(VarCmpTable, Orders) {
  const Comparison& c = GetParam();
  EXPECT_EQ(VarCmp(&c.left, &c.right, LOCALE_USER_DEFAULT, c.flags), c.expected);
}

// TRUE is stored as -1 and so sorts below FALSE, and E_FAIL is negative as a signed number and
// sorts below S_OK. Text is not parsed against a number: "1" is above 5. CY counts
// ten-thousandths, so 30000 equals 3. 2^53 + 1 must stay above 2^53, which fails if the I8 is
// first turned into a double. DECIMAL compares by value, so 150 at scale 2 equals 15 at scale 1.
const Comparison kCases[] = {
    {"EMPTY and EMPTY", Empty(), Empty(), VARCMP_EQ},
    {"NULL and NULL", Null(), Null(), VARCMP_NULL},
    {"NULL and I4", I4(1), Null(), VARCMP_NULL},
    {"I2 less", I2(-1), I2(0), VARCMP_LT},
    {"I4 greater", I4(7), I4(-7), VARCMP_GT},
    {"UI1 equal", UI1(200), UI1(200), VARCMP_EQ},
    {"R4 equal", R4(0.5f), R4(0.5f), VARCMP_EQ},
    {"R8 less", R8(1.0), R8(1.0000000000000002), VARCMP_LT},
    {"R8 NaN equals NaN", R8(std::nan("")), R8(std::nan("")), VARCMP_EQ},
    {"R8 NaN above numbers", R8(std::nan("")), R8(HUGE_VAL), VARCMP_GT},
    {"R8 number below NaN", R8(5), R8(std::nan("")), VARCMP_LT},
    {"BOOL equal", Bool(true), Bool(true), VARCMP_EQ},
    {"BOOL differ", Bool(true), Bool(false), VARCMP_LT},
    {"ERROR equal", Error(E_FAIL), Error(E_FAIL), VARCMP_EQ},
    {"ERROR differ", Error(E_FAIL), Error(S_OK), VARCMP_LT},
    {"BSTR equal", Bstr(L"abc"), Bstr(L"abc"), VARCMP_EQ},
    {"BSTR case differs", Bstr(L"abc"), Bstr(L"aBc"), VARCMP_GT},
    {"BSTR case ignored", Bstr(L"abc"), Bstr(L"aBc"), VARCMP_EQ, NORM_IGNORECASE},
    {"BSTR Latin-1 case ignored", Bstr(L"\x00e9t\x00e9"), Bstr(L"\x00c9T\x00c9"), VARCMP_EQ, NORM_IGNORECASE},
    {"BSTR prefix is less", Bstr(L"ab"), Bstr(L"abc"), VARCMP_LT},
    {"BSTR by code point", Bstr(L"Z"), Bstr(L"a"), VARCMP_LT},
    {"BSTR embedded zero", Bstr(std::wstring(L"a\0b", 3)), Bstr(std::wstring(L"a\0c", 3)), VARCMP_LT},
    {"EMPTY equals empty BSTR", Empty(), Bstr(L""), VARCMP_EQ},
    {"EMPTY below BSTR", Empty(), Bstr(L"a"), VARCMP_LT},
    {"EMPTY equals 0", Empty(), I4(0), VARCMP_EQ},
    {"EMPTY above -1", Empty(), R8(-1), VARCMP_GT},
    {"BSTR above number", Bstr(L"1"), I4(5), VARCMP_GT},
    {"number below BSTR", R8(5), Bstr(L"1"), VARCMP_LT},
    {"I4 and R8 equal", I4(3), R8(3.0), VARCMP_EQ},
    {"I8 and R8 beyond double precision", I8((1LL << 53) + 1), R8(9007199254740992.0), VARCMP_GT},
    {"UI8 max and I8 max", UI8(~0ull), I8(std::numeric_limits<LONGLONG>::max()), VARCMP_GT},
    {"CY and I4", Cy(30000), I4(3), VARCMP_EQ},
    {"CY and R8", Cy(11000), R8(1.1), VARCMP_EQ},
    {"DECIMAL scales", Dec(false, 150, 2), Dec(false, 15, 1), VARCMP_EQ},
    {"DECIMAL fractions", Dec(false, 15, 1), Dec(false, 151, 2), VARCMP_LT},
    {"DECIMAL negatives", Dec(true, 15, 1), Dec(true, 151, 2), VARCMP_GT},
    {"DECIMAL negative zero", Dec(true, 0, 3), I4(0), VARCMP_EQ},
    {"DECIMAL and CY", Dec(false, 12345, 4), Cy(12345), VARCMP_EQ},
    {"DATE less", Date(1.5), Date(2.0), VARCMP_LT},
    {"ERROR and I4", Error(1), I4(1), DISP_E_TYPEMISMATCH},
};


INSTANTIATE_TEST_SUITE_P(Pairs, VarCmpTable, ::testing::ValuesIn(kCases), CaseName<Comparison>);

TEST(VarCmp, ObjectsAreEqualOnlyToThemselves) {
  CountingUnknown a, b;
  // The AddRef pays for the reference that a VT_UNKNOWN variant owns and that VariantClear
  // releases.
  const Var left = Make(VT_UNKNOWN, [&a](VARIANT* v) { v->punkVal = &a; a.AddRef(); });
  const Var same = Make(VT_UNKNOWN, [&a](VARIANT* v) { v->punkVal = &a; a.AddRef(); });
  const Var other = Make(VT_UNKNOWN, [&b](VARIANT* v) { v->punkVal = &b; b.AddRef(); });
  EXPECT_EQ(VarCmp(&left, &same, 0, 0), VARCMP_EQ);
  // Different objects have no order, so the result is an error and not "less" or "greater".
  EXPECT_EQ(VarCmp(&left, &other, 0, 0), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VarCmp(&left, &I4(0), 0, 0), DISP_E_TYPEMISMATCH);
}

TEST(VarCmp, FollowsReferencesAndRefusesArrays) {
  LONG number = 4;
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_I4;
  // A by-reference variant only borrows the number, so it needs no VariantClear.
  reference.plVal = &number;
  EXPECT_EQ(VarCmp(&reference, &R8(4), 0, 0), VARCMP_EQ);

  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_I4;
  array.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  // Even an array compared with itself is refused; being identical is no shortcut as it is for
  // objects.
  EXPECT_EQ(VarCmp(&array, &array, 0, 0), DISP_E_TYPEMISMATCH);
  VariantClear(&array);

  VARIANT bad;
  VariantInit(&bad);
  // 15 is not assigned to a variant type, which gives a different error from valid types that
  // cannot be compared.
  bad.vt = 15;
  EXPECT_EQ(VarCmp(&bad, &R8(4), 0, 0), DISP_E_BADVARTYPE);
  EXPECT_EQ(VarCmp(nullptr, &R8(4), 0, 0), E_INVALIDARG);
}

}  // namespace
}  // namespace quarnel::test
