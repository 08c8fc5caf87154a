// Column values as VARIANTs: what a row buffer's value becomes, the configurator's boolean rules,
// the one message of a failed conversion, and the names of VARIANT types.

#include <gtest/gtest.h>

#include <cstring>

#include "configurator/database/UserException.h"
#include "configurator/database/ValueConversion.h"
#include "platform/com/ComPtr.h"
#include "platform/oledb/BlobStream.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// Calls the conversion functions directly with hand-made buffers and variants. ColumnToVariant
// reads a raw buffer by its DBTYPE, ConvertColumnValue adjusts the result to the column's
// descriptor, and ConvertVariant changes a variant in place. When that fails, it tells the user
// and throws, while TryConvertVariant just returns false. This helper gives a marker for other
// types, so that a wrong type fails the comparison instead of being read as a string pointer.
std::wstring Text(const VARIANT& value) { return value.vt == VT_BSTR ? value.bstrVal : L"<not a text>"; }

TEST(ValueConversionTest, BufferValuesBecomeTheirKeptTypes) {
  CComVariant value;
  const SHORT truth = 1;
  // VARIANT_TRUE is -1, so the buffer's 1 has to be translated and not copied.
  ColumnToVariant(const_cast<SHORT*>(&truth), DBTYPE_BOOL, nullptr, &value);
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);

  const signed char small = -5;
  ColumnToVariant(const_cast<signed char*>(&small), DBTYPE_I1, nullptr, &value);
  EXPECT_EQ(value.vt, VT_I2);
  EXPECT_EQ(value.iVal, -5);

  const ULONG large = 4000000000u;
  // 4000000000 exceeds the largest LONG, 2147483647. A double holds each 32-bit integer exactly,
  // so comparing for equality is sound.
  ColumnToVariant(const_cast<ULONG*>(&large), DBTYPE_UI4, nullptr, &value);
  EXPECT_EQ(value.vt, VT_R8);
  EXPECT_EQ(value.dblVal, 4000000000.0);

  // The bytes are UTF-8: C3 BC is ü and C3 9F is ß. The literal is split because the hex escape
  // would otherwise take the e as another digit.
  char text[] = "Gr\xC3\xBC\xC3\x9F" "e";
  ColumnToVariant(text, DBTYPE_STR, nullptr, &value);
  EXPECT_EQ(Text(value), L"Grüße");

  const char* none = nullptr;
  // With DBTYPE_BYREF the buffer holds a pointer to the text, so the pointer's address is passed.
  // A null pointer means no value.
  ColumnToVariant(&none, DBTYPE_STR | DBTYPE_BYREF, nullptr, &value);
  EXPECT_EQ(value.vt, VT_EMPTY);

  struct {
    SHORT year;
    USHORT month, day, hour, minute, second;
    ULONG fraction;
  } stamp{2024, 2, 29, 13, 14, 15, 999};
  // The structure is laid out like OLE DB's DBTIMESTAMP. February 29 exists in 2024, so a date
  // shifted by a day would show.
  ColumnToVariant(&stamp, 135, nullptr, &value);
  ASSERT_EQ(value.vt, VT_DATE);
  SYSTEMTIME time{};
  VariantTimeToSystemTime(value.date, &time);
  EXPECT_EQ(time.wDay, 29);
  EXPECT_EQ(time.wSecond, 15);

  // A stream is read whole into an array of bytes and let go.
  IUnknown* stream = nullptr;
  ASSERT_EQ(platform::oledb::CBlobStream::Create("\x01\x02\x03", 3, reinterpret_cast<ISequentialStream**>(&stream)),
            S_OK);
  const DBOBJECT object{0, IID_ISequentialStream};
  ColumnToVariant(&stream, DBTYPE_IUNKNOWN, &object, &value);
  EXPECT_EQ(value.vt, VT_ARRAY | VT_UI1);
  // The buffer's pointer is cleared along with the release, so the caller must not release the
  // stream again.
  EXPECT_EQ(stream, nullptr);
  LONG upper = 0;
  SafeArrayGetUBound(value.parray, 1, &upper);
  // The bound is inclusive: 2 means three bytes counted from 0.
  EXPECT_EQ(upper, 2);
}

TEST(ValueConversionTest, AReferenceOfZeroIsNone) {
  DAColumnDesc lookup;
  lookup.ColumnName = "Parameters";
  lookup.LookupTable = "DeviceParameters";
  lookup.wType = DBTYPE_I4;
  DAColumnDesc unnamed;
  unnamed.wType = DBTYPE_I4;
  DAColumnDesc recursive;
  recursive.ColumnName = "RecursiveParentID";
  recursive.Role = kRoleRecursiveParentID;
  recursive.wType = DBTYPE_I4;
  struct SCase {
    const DAColumnDesc* column;
    LONG stored;
    VARTYPE expected;
  };
  // The descriptor decides: 0 becomes empty in a lookup or recursive parent column, other numbers
  // there stay, and an unnamed column gives VT_NULL even for a stored 12.
  for (const SCase& test : {SCase{&lookup, 65536, VT_I4}, SCase{&lookup, 0, VT_EMPTY}, SCase{&unnamed, 12, VT_NULL},
                            SCase{&recursive, 0, VT_EMPTY}, SCase{&recursive, 4, VT_I4}}) {
    CComVariant read(test.stored), kept;
    ConvertColumnValue(&kept, read, *test.column);
    EXPECT_EQ(kept.vt, test.expected) << test.column->ColumnName << " " << test.stored;
  }
}

TEST(ValueConversionTest, BooleansFollowTheConfiguratorsRules) {
  for (const auto& [text, expected] : std::vector<std::pair<const wchar_t*, VARIANT_BOOL>>{
           {L"1", VARIANT_TRUE}, {L"5", VARIANT_TRUE}, {L"0", VARIANT_FALSE}}) {
    CComVariant value(text);
    ConvertVariant(&value, VT_BOOL, false);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, expected) << text;
  }
  CComVariant truth(true);
  // The way back gives "1", not the "-1" that VARIANT_TRUE is as a number.
  ConvertVariant(&truth, VT_BSTR, false);
  EXPECT_EQ(Text(truth), L"1");
  CComVariant anything(LONG{3});
  // VT_VARIANT asks for no particular type, so the value keeps its own.
  ConvertVariant(&anything, VT_VARIANT, false);
  EXPECT_EQ(anything.vt, VT_I4);
}

TEST(ValueConversionTest, AFailedConversionIsToldOnceAndLeavesTheValue) {
  TempRegistry registry;
  CFakeUIServices services;
  CComVariant text(L"abc");
  // The user has been told by the time the exception arrives, so a handler need not show the
  // message again.
  EXPECT_THROW(ConvertVariant(&text, VT_I4, true), CUserException);
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].text, "Can't convert VARIANT value ( abc ) from type 'VT_BSTR' to 'VT_I4':\nType mismatch.\r\n");
  EXPECT_EQ(services.boxes[0].type, MB_OK | MB_ICONERROR);
  EXPECT_EQ(Text(text), L"abc");

  // 1e10 does not fit a LONG. Overflow is a failure like a wrong type, not a reason to cut the
  // number off.
  CComVariant tooLarge(1e10);
  EXPECT_THROW(ConvertVariant(&tooLarge, VT_I4, true), CUserException);
  ASSERT_EQ(services.boxes.size(), 2u);
  EXPECT_NE(services.boxes[1].text.find("( 10000000000 ) from type 'VT_R8' to 'VT_I4'"), std::string::npos);

  // The text still reads "abc" after the failed call above, so it can fail again, this time
  // without a box.
  EXPECT_FALSE(TryConvertVariant(&text, VT_I4));
  EXPECT_EQ(services.boxes.size(), 2u);
  CComVariant number(L"42");
  EXPECT_TRUE(TryConvertVariant(&number, VT_I4));
  EXPECT_EQ(number.lVal, 42);
}

TEST(ValueConversionTest, TypesHaveTheirPublishedNames) {
  // 15 falls into a gap in the numbering. VT_ARRAY has a name by itself, but not when combined
  // with an element type.
  const std::vector<std::pair<VARTYPE, const char*>> cases = {
      {VT_EMPTY, "VT_EMPTY"}, {VT_BSTR, "VT_BSTR"}, {VT_DECIMAL, "VT_DECIMAL"}, {15, "Undefined type"},
      {VT_LPWSTR, "VT_LPWSTR"}, {VT_RECORD, "VT_RECORD"}, {VT_CLSID, "VT_CLSID"}, {VT_BSTR_BLOB, "VT_BSTR_BLOB"},
      {VT_ARRAY, "VT_ARRAY"}, {VT_ILLEGAL, "VT_ILLEGAL"}, {VT_ARRAY | VT_UI1, "Undefined type"}};
  for (const auto& [type, name] : cases) EXPECT_EQ(GetVarTypeName(type), name) << type;
  // An unsigned 16-bit value reaches 65535, too much for VT_I2, hence the wider type.
  EXPECT_EQ(DbTypeToVarType(DBTYPE_UI2), VT_I4);
  EXPECT_EQ(DbTypeToVarType(DBTYPE_STR | DBTYPE_BYREF), VT_BSTR);
  EXPECT_EQ(DbTypeToVarType(DBTYPE_IUNKNOWN), VT_ARRAY | VT_UI1);
  EXPECT_EQ(DbTypeToVarType(DBTYPE_GUID), VT_EMPTY);
}

}  // namespace
}  // namespace quarnel::test
