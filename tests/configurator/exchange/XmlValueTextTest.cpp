// The texts of stored values in the XML files: each reads back as the same value and is one its
// schema data type accepts.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "configurator/exchange/XdrDataType.h"
#include "configurator/exchange/XmlValueText.h"
#include "platform/com/ComVariant.h"

namespace quarnel::test {
namespace {

// Checks the two directions between stored variants and attribute texts against each other's
// rules. The first test formats variants with FormatXmlValue and passes each text to
// IsValidXdrValue. The second feeds texts to ParseXmlValue and compares the variant's tag before
// its value. The third covers HexTextToBytes, which converts a string variant in place. The case
// tables build variants through Typed, which sets the tag itself and leaves the setter to fill the
// union member that belongs to it.
CComVariant Typed(VARTYPE type, auto set) {
  CComVariant value;
  value.vt = type;
  set(value);
  return value;
}

TEST(XmlValueTextTest, ValuesAreWrittenInTextsTheirTypesAccept) {
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(bytes, &data), S_OK);
  static_cast<unsigned char*>(data)[0] = 0x00;
  static_cast<unsigned char*>(data)[1] = 0xAB;
  static_cast<unsigned char*>(data)[2] = 0x7F;
  // Ends the lock taken by SafeArrayAccessData; a locked array cannot be destroyed.
  SafeArrayUnaccessData(bytes);
  CComVariant blob;
  blob.vt = VT_ARRAY | VT_UI1;
  // The array now belongs to blob and is released with it, so it must not be destroyed separately.
  blob.parray = bytes;
  // The third field of SYSTEMTIME is the day of the week: this is Thursday (4), the 29th of
  // February.
  SYSTEMTIME time{2024, 2, 4, 29, 23, 59, 58, 0};
  DATE date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&time, &date));

  struct SCase {
    CComVariant value;
    std::string text;
    EXdrDataType type;
  };
  // Floating-point texts are the shortest that read back in their own width, so 0.1f gives "0.1"
  // and not the digits of its double. Currency holds ten-thousandths: -12345 gives -1.2345, and
  // 70000 gives 7 without trailing zeros.
  const SCase cases[] = {
      {CComVariant(0.1), "0.1", EXdrDataType::kR8},
      {CComVariant(1.0 / 3), "0.3333333333333333", EXdrDataType::kR8},
      {CComVariant(-1e300), "-1e+300", EXdrDataType::kR8},
      {CComVariant(DBL_MAX), "1.7976931348623157e+308", EXdrDataType::kR8},
      {CComVariant(5e-324), "5e-324", EXdrDataType::kR8},
      {CComVariant(250.0), "250", EXdrDataType::kR8},
      {Typed(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; }), "0.1", EXdrDataType::kR4},
      {Typed(VT_R4, [](VARIANT& v) { v.fltVal = FLT_MAX; }), "3.4028235e+38", EXdrDataType::kR4},
      {CComVariant(static_cast<LONG>(-2147483647 - 1)), "-2147483648", EXdrDataType::kI4},
      {Typed(VT_I2, [](VARIANT& v) { v.iVal = -32768; }), "-32768", EXdrDataType::kI2},
      {Typed(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), "1", EXdrDataType::kBoolean},
      {Typed(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }), "0", EXdrDataType::kBoolean},
      {Typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = -12345; }), "-1.2345", EXdrDataType::kNumber},
      {Typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 70000; }), "7", EXdrDataType::kNumber},
      {Typed(VT_DATE, [date](VARIANT& v) { v.date = date; }), "2024-02-29T23:59:58", EXdrDataType::kDateTimeTz},
      {CComVariant(L" a<&>\u00e9 "), " a<&>\xc3\xa9 ", EXdrDataType::kString},
      {CComVariant(L""), "", EXdrDataType::kString},
      {blob, "00AB7F", EXdrDataType::kString},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text;
    EXPECT_TRUE(FormatXmlValue(c.value, text));
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(IsValidXdrValue(c.type, text));
  }

  // Starts filled so that the first refusal has something to clear.
  std::string text = "left over";
  // An empty variant, a NaN and an infinity have no text.
  for (const CComVariant& none : {CComVariant(), CComVariant(std::nan("")), CComVariant(HUGE_VAL)}) {
    EXPECT_FALSE(FormatXmlValue(none, text));
    EXPECT_EQ(text, "");
  }
}

// The import reads attribute texts back by their data type; a text not of the type gives nothing.
TEST(XmlValueTextTest, TextsReadBackByTheirDataTypes) {
  SYSTEMTIME time{2024, 2, 4, 29, 23, 59, 58, 0};
  DATE date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&time, &date));
  SYSTEMTIME twoAm{2024, 1, 1, 1, 2, 0, 0, 0};
  DATE zoned = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&twoAm, &zoned));
  struct SCase {
    EXdrDataType type;
    const char* text;
    CComVariant value;
  };
  // Blanks around a number or an idref are dropped, but those of a string are kept. The variant
  // can be wider than the data type: ui2 comes back as VT_UI4, and number as a double, not as
  // currency.
  const SCase cases[] = {
      {EXdrDataType::kI4, " -2147483648\n", CComVariant(static_cast<LONG>(-2147483647 - 1))},
      {EXdrDataType::kUi2, "+65535", Typed(VT_UI4, [](VARIANT& v) { v.ulVal = 65535; })},
      {EXdrDataType::kR8, "0.3333333333333333", CComVariant(1.0 / 3)},
      {EXdrDataType::kR4, "3.4028235e+38", Typed(VT_R4, [](VARIANT& v) { v.fltVal = FLT_MAX; })},
      {EXdrDataType::kNumber, "-1.2345", CComVariant(-1.2345)},
      {EXdrDataType::kBoolean, "1", Typed(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; })},
      {EXdrDataType::kDateTimeTz, "2024-02-29T23:59:58", Typed(VT_DATE, [date](VARIANT& v) { v.date = date; })},
      // A zone is converted to local time (here two hours east).
      {EXdrDataType::kDateTimeTz, "2023-12-31T23:00:00-01:00", Typed(VT_DATE, [zoned](VARIANT& v) { v.date = zoned; })},
      {EXdrDataType::kString, " a<&>\xc3\xa9 ", CComVariant(L" a<&>\u00e9 ")},
      {EXdrDataType::kIdref, " Conversions_3 ", CComVariant(L"Conversions_3")},
  };
  const char* zone = getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer only
  // tells whether TZ was set at all.
  const std::string saved = zone != nullptr ? zone : "";
  // POSIX counts zones westward, so UTC-2 is two hours ahead of UTC: 23:00 at -01:00 is midnight
  // UTC and 02:00 local time on 1 January.
  setenv("TZ", "UTC-2", 1);
  tzset();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    CComVariant value;
    EXPECT_TRUE(ParseXmlValue(c.type, c.text, value));
    // Stops on a wrong tag, since the switch below would otherwise read a union member that was
    // not filled.
    ASSERT_EQ(value.vt, c.value.vt);
    switch (value.vt) {
      case VT_I4: EXPECT_EQ(value.lVal, c.value.lVal); break;
      case VT_UI4: EXPECT_EQ(value.ulVal, c.value.ulVal); break;
      case VT_R4: EXPECT_EQ(value.fltVal, c.value.fltVal); break;
      case VT_R8: EXPECT_EQ(value.dblVal, c.value.dblVal); break;
      case VT_BOOL: EXPECT_EQ(value.boolVal, c.value.boolVal); break;
      // Compared with a tolerance of a few units in the last place, as a time of day is a fraction
      // of a day and may round differently.
      case VT_DATE: EXPECT_DOUBLE_EQ(value.date, c.value.date); break;
      default: EXPECT_STREQ(value.bstrVal, c.value.bstrVal); break;
    }
  }
  if (zone != nullptr) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  // Each text breaks one rule: a trailing letter, 128 above the i1 maximum of 127, a sign on an
  // unsigned type, a word for a boolean, a double overflow, and 29 February in a common year.
  for (const auto& [type, text] : {std::pair{EXdrDataType::kI4, "12a"}, {EXdrDataType::kI1, "128"},
                                   {EXdrDataType::kUi4, "-1"}, {EXdrDataType::kBoolean, "true"},
                                   {EXdrDataType::kR8, "1e999"}, {EXdrDataType::kDateTimeTz, "2023-02-29"}}) {
    // Begins as a number, so VT_EMPTY shows that the failed parse cleared it.
    CComVariant value(1);
    EXPECT_FALSE(ParseXmlValue(type, text, value)) << text;
    EXPECT_EQ(value.vt, VT_EMPTY) << text;
  }
}

// Blob columns come as two hexadecimal digits a byte; odd or empty texts are no value, a text
// that is not hexadecimal stays text.
TEST(XmlValueTextTest, HexTextBecomesBytes) {
  // The lower-case f shows that both letter cases are read.
  CComVariant value(L"00AB7f");
  HexTextToBytes(value);
  ASSERT_EQ(value.vt, VT_ARRAY | VT_UI1);
  LONG upper = -1;
  ASSERT_EQ(SafeArrayGetUBound(value.parray, 1, &upper), S_OK);
  // The bound is inclusive: 2 means three bytes, as many as are read below.
  ASSERT_EQ(upper, 2);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(value.parray, &data), S_OK);
  const auto* bytes = static_cast<const unsigned char*>(data);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 3), (std::vector<int>{0x00, 0xAB, 0x7F}));
  SafeArrayUnaccessData(value.parray);
  for (const wchar_t* none : {L"", L"ABC"}) {
    CComVariant odd(none);
    HexTextToBytes(odd);
    EXPECT_EQ(odd.vt, VT_EMPTY);
  }
  // An even length, so it is the G that keeps this from becoming bytes.
  CComVariant text(L"0G");
  HexTextToBytes(text);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_STREQ(text.bstrVal, L"0G");
}

}  // namespace
}  // namespace quarnel::test
