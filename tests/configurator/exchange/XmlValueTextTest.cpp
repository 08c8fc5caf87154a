// The texts of stored values in the XML files: each reads back as the same value and is one its
// schema data type accepts.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "configurator/exchange/XdrDataType.h"
#include "configurator/exchange/XmlValueText.h"
#include "platform/com/ComVariant.h"

namespace quarnel::test {
namespace {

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
  SafeArrayUnaccessData(bytes);
  CComVariant blob;
  blob.vt = VT_ARRAY | VT_UI1;
  blob.parray = bytes;
  SYSTEMTIME time{2024, 2, 4, 29, 23, 59, 58, 0};
  DATE date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&time, &date));

  struct SCase {
    CComVariant value;
    std::string text;
    EXdrDataType type;
  };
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

  std::string text = "left over";
  for (const CComVariant& none : {CComVariant(), CComVariant(std::nan("")), CComVariant(HUGE_VAL)}) {
    EXPECT_FALSE(FormatXmlValue(none, text));
    EXPECT_EQ(text, "");
  }
}

}  // namespace
}  // namespace quarnel::test
