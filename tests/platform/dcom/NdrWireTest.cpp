// NDR 2.0 forms of the OPC structures, BSTR, VARIANT and SAFEARRAY, both ways, against byte
// strings made independently: by impacket's NDR (structures, BSTR, single VARIANTs) and by hand
// (arrays). Referent ids and a VARIANT's size field are this side's own choice.

#include <gtest/gtest.h>

#include "tests/platform/dcom/HexBytes.h"

#include <functional>
#include <string>
#include <vector>

#include "platform/dcom/NdrMarshal.h"
#include "runtime/opc/OpcFields.h"

namespace platform::dcom {
namespace {

using test::Hex;

template <class T>
std::vector<BYTE> Encode(const T& value) {
  CNdrWriter writer;
  NdrCodec<T>::Write(writer, value);
  writer.FlushDeferred();
  EXPECT_EQ(writer.Error(), S_OK);
  return writer.Bytes();
}

template <class T>
bool Decode(const std::vector<BYTE>& bytes, T& value, bool bigEndian = false) {
  CNdrReader reader(bytes.data(), bytes.size(), bigEndian);
  return NdrCodec<T>::Read(reader, value) && reader.FlushDeferred() && reader.AtEnd();
}

TEST(NdrWireTest, OpcItemDefinition) {
  wchar_t itemId[] = L"Sim.Ramp";
  const OPCITEMDEF definition{nullptr, itemId, TRUE, 0x11, 0, nullptr, VT_R8, 0};
  const std::vector<BYTE> expected = Hex(
      "00000000 00000200 01000000 11000000 00000000 00000000 0500 0000"
      "09000000 00000000 09000000 530069006d002e00520061006d0070000000");
  EXPECT_EQ(Encode(definition), expected);
  OPCITEMDEF read{};
  ASSERT_TRUE(Decode(expected, read));
  EXPECT_EQ(read.szAccessPath, nullptr);
  EXPECT_STREQ(read.szItemID, L"Sim.Ramp");
  EXPECT_EQ(read.hClient, 0x11u);
  EXPECT_EQ(read.vtRequestedDataType, VT_R8);
  rpc::Codec<OPCITEMDEF>::Free(read);
}

TEST(NdrWireTest, ItemStatesWithScalarVariants) {
  struct Case {
    const char* name;
    std::function<void(VARIANT&)> set;
    std::string value;  // the wireVARIANT from its size field on
  } cases[] = {
      {"VT_I4", [](VARIANT& v) { v.vt = VT_I4, v.lVal = 7; }, "03000000 00000000 0300 0000 0000 0000 03000000 07000000"},
      {"VT_R8", [](VARIANT& v) { v.vt = VT_R8, v.dblVal = 1.5; },
       "04000000 00000000 0500 0000 0000 0000 05000000 00000000 000000000000f83f"},
      {"VT_BOOL", [](VARIANT& v) { v.vt = VT_BOOL, v.boolVal = VARIANT_TRUE; },
       "03000000 00000000 0b00 0000 0000 0000 0b000000 ffff"},
      {"VT_EMPTY", [](VARIANT& v) { v.vt = VT_EMPTY; }, "03000000 00000000 0000 0000 0000 0000 00000000"},
      {"VT_BSTR", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = SysAllocString(L"ab"); },
       "03000000 00000000 0800 0000 0000 0000 08000000 04000200 02000000 04000000 02000000 61006200"},
  };
  for (const Case& c : cases) {
    OPCITEMSTATE state{1, {2, 3}, 0xC0, 0, {}};
    VariantInit(&state.vDataValue);
    c.set(state.vDataValue);
    // The structure, the VARIANT's pointer, padding to 8, then the VARIANT.
    const std::vector<BYTE> expected =
        Hex("01000000 02000000 03000000 c000 0000 00000200 00000000" + std::string(c.value));
    EXPECT_EQ(Encode(state), expected) << c.name;
    OPCITEMSTATE read{};
    ASSERT_TRUE(Decode(expected, read)) << c.name;
    EXPECT_EQ(read.wQuality, 0xC0) << c.name;
    EXPECT_EQ(VarCmp(&read.vDataValue, &state.vDataValue, 0, 0), VARCMP_EQ) << c.name;
    rpc::Codec<OPCITEMSTATE>::Free(read);
    rpc::Codec<OPCITEMSTATE>::Free(state);
  }
}

TEST(NdrWireTest, SafeArrayInAVariant) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_I4;
  value.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  static_cast<LONG*>(value.parray->pvData)[0] = 1;
  static_cast<LONG*>(value.parray->pvData)[1] = 2;
  // The VARIANT's pointer; the wireVARIANT whose arm is a pointer to a pointer to the wireSAFEARRAY:
  // its dimension count, descriptor (the element type in cLocks' high word), SF_I4 arm with its
  // element pointer, bounds; then the elements.
  const std::vector<BYTE> expected = Hex(
      "00000200 00000000 | 03000000 00000000 0320 0000 0000 0000 03200000 04000200 | 08000200 |"
      "01000000 0100 8000 04000000 00000300 03000000 02000000 0c000200 02000000 00000000 |"
      "02000000 01000000 02000000");
  CNdrWriter writer;
  WriteVariant(writer, value);
  writer.FlushDeferred();
  EXPECT_EQ(writer.Bytes(), expected);
  VARIANT read;
  CNdrReader reader(expected.data(), expected.size());
  ASSERT_TRUE(ReadVariant(reader, read) && reader.FlushDeferred() && reader.AtEnd());
  ASSERT_EQ(read.vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(read.parray->rgsabound[0].cElements, 2u);
  EXPECT_EQ(static_cast<LONG*>(read.parray->pvData)[1], 2);
  VariantClear(&read);
  VariantClear(&value);
}

TEST(NdrWireTest, MalformedVariantsAreRefusedWithoutLeaks) {
  const std::vector<std::string> cases = {
      // A null VARIANT pointer.
      "00000000",
      // A discriminant other than the type.
      "00000200 00000000 03000000 00000000 0300 0000 0000 0000 05000000 07000000",
      // A by-reference type.
      "00000200 00000000 03000000 00000000 0340 0000 0000 0000 03400000 07000000",
      // A BSTR whose length runs past the end.
      "00000200 00000000 03000000 00000000 0800 0000 0000 0000 08000000 04000200 ffffff0f feffff1f ffffff0f 6100",
      // A SAFEARRAY of 2^32 - 1 elements in a few bytes.
      "00000200 00000000 03000000 00000000 0320 0000 0000 0000 03200000 04000200 08000200"
      "01000000 0100 8000 04000000 00000300 03000000 ffffffff 0c000200 ffffffff 00000000",
  };
  for (const std::string& text : cases) {
    const std::vector<BYTE> bytes = Hex(text);
    VARIANT read;
    CNdrReader reader(bytes.data(), bytes.size());
    EXPECT_FALSE(ReadVariant(reader, read) && reader.FlushDeferred()) << text;
    VariantClear(&read);
  }
}

TEST(NdrWireTest, BigEndianPeersAreRead) {
  // OPCITEMSTATE with VT_I4 7 from a big-endian peer.
  const std::vector<BYTE> bytes = Hex(
      "00000001 00000002 00000003 00c0 0000 00020000 00000000 00000003 00000000 0003 0000 0000 0000 00000003 00000007");
  OPCITEMSTATE read{};
  ASSERT_TRUE(Decode(bytes, read, true));
  EXPECT_EQ(read.hClient, 1u);
  EXPECT_EQ(read.ftTimeStamp.dwHighDateTime, 3u);
  EXPECT_EQ(read.vDataValue.vt, VT_I4);
  EXPECT_EQ(read.vDataValue.lVal, 7);
  rpc::Codec<OPCITEMSTATE>::Free(read);
}

}  // namespace
}  // namespace platform::dcom
