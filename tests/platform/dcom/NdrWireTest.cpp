// NDR 2.0 forms of the OPC structures, BSTR, VARIANT and SAFEARRAY, both ways, against byte
// strings made independently: by impacket's NDR (structures, BSTR, single VARIANTs; every OPC
// structure by impacket_opc_ndr.py as the test runs) and by hand (arrays). Referent ids, padding and
// a VARIANT's size field are this side's own choice.

#include <gtest/gtest.h>

#include "tests/platform/dcom/HexBytes.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "opc/OpcFields.h"
#include "platform/dcom/NdrMarshal.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"

namespace platform::dcom {
namespace {

using test::Hex;

// Checks the NDR codecs by turning values into bytes and bytes into values, against expected
// strings that do not come from the codecs themselves. A codec handles the fixed part of a
// structure and leaves what its pointers refer to for FlushDeferred, so both directions must flush
// before the result is complete. The reader then has to stand exactly at the end. Values that were
// read own their memory and are freed through the codec or VariantClear, whereas many of the
// values written point at local buffers and are left alone.
template <class T>
std::vector<BYTE> Encode(const T& value) {
  CNdrWriter writer;
  NdrCodec<T>::Write(writer, value);
  writer.FlushDeferred();
  EXPECT_EQ(writer.Error(), S_OK);
  return writer.Bytes();
}

// Succeeds only if the fixed part, the deferred data and the end of the input all fit. Without
// AtEnd, a codec that stopped short and left bytes unread would pass.
template <class T>
bool Decode(const std::vector<BYTE>& bytes, T& value, bool bigEndian = false) {
  CNdrReader reader(bytes.data(), bytes.size(), bigEndian);
  return NdrCodec<T>::Read(reader, value) && reader.FlushDeferred() && reader.AtEnd();
}

// What impacket writes for each structure, by name.
std::map<std::string, std::vector<BYTE>> ImpacketForms() {
  quarnel::test::CChildProcess script;
  std::map<std::string, std::vector<BYTE>> forms;
  // If the script cannot start, the map stays empty and the caller's check of its size fails the
  // test.
  if (!script.Start({"/usr/bin/python3", quarnel::test::FromBuildFolder(QUARNEL_DCOM_SCRIPTS "/impacket_opc_ndr.py")}))
    return forms;
  std::vector<std::string> lines;
  EXPECT_EQ(script.Finish(&lines), 0);
  for (const std::string& line : lines) {
    // Each line is a structure's name, a blank and its bytes in hex, and the hex may hold further
    // blanks. A line with no blank at all is reported as a failure and skipped.
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      ADD_FAILURE() << line;
      continue;
    }
    forms[line.substr(0, blank)] = Hex(line.substr(blank + 1));
  }
  return forms;
}

// Written as expected, and read back to the same value (written again, the same bytes).
template <class T>
void ExpectWireForm(const std::map<std::string, std::vector<BYTE>>& forms, const char* name, const T& value) {
  // A failed ASSERT leaves only this function, so the test goes on to the next structure and one
  // run shows every mismatch.
  const auto form = forms.find(name);
  ASSERT_NE(form, forms.end()) << name;
  EXPECT_EQ(Encode(value), form->second) << name;
  T read{};
  ASSERT_TRUE(Decode(form->second, read)) << name;
  // Comparing the bytes again stands in for a comparison field by field. It works because each
  // Encode starts with a new writer, which hands out the same referent ids for the same shape.
  EXPECT_EQ(Encode(read), form->second) << name;
  // Frees only the copy that was read; the strings and arrays of value belong to the caller.
  rpc::Codec<T>::Free(read);
}

// The values impacket_opc_ndr.py writes.
void SetTimes(std::initializer_list<FILETIME*> times) {
  // Each time gets a low part of its own in the order listed, so two swapped fields would show.
  // For OPCSERVERSTATUS the start is 0x100, the current time 0x101 and the last update 0x102.
  DWORD low = 0x100;
  for (FILETIME* time : times) *time = {low++, 0x01D00000};
}

TEST(NdrWireTest, EveryOpcStructureAsAnIndependentPeerWritesIt) {
  const auto forms = ImpacketForms();
  // One form for each ExpectWireForm call below; a structure added to the script needs a call here
  // and a new count.
  ASSERT_EQ(forms.size(), 10u);
  // The structures take pointers to writable text, so the strings live in local variables that
  // must outlast the calls using them.
  std::wstring vendor = L"Quarnel", ramp = L"Sim.Ramp", path = L"A", name = L"Ramp";

  OPCSERVERSTATUS status{};
  SetTimes({&status.ftStartTime, &status.ftCurrentTime, &status.ftLastUpdateTime});
  status.dwServerState = OPC_STATUS_RUNNING;
  status.dwGroupCount = 2;
  status.dwBandWidth = 0xFFFFFFFF;
  status.wMajorVersion = 3;
  status.wBuildNumber = 12;
  status.szVendorInfo = vendor.data();
  ExpectWireForm(forms, "OPCSERVERSTATUS", status);

  BYTE blob[] = {0x12, 0x34};
  ExpectWireForm(forms, "OPCITEMDEF", OPCITEMDEF{path.data(), ramp.data(), TRUE, 0x11, 2, blob, VT_R8, 0});

  OPCITEMATTRIBUTES attributes{};
  attributes.szItemID = ramp.data();
  attributes.bActive = TRUE;
  attributes.hClient = 5;
  attributes.hServer = 6;
  attributes.dwAccessRights = OPC_READABLE | OPC_WRITEABLE;
  attributes.vtCanonicalDataType = VT_R8;
  VariantInit(&attributes.vEUInfo);
  ExpectWireForm(forms, "OPCITEMATTRIBUTES", attributes);

  ExpectWireForm(forms, "OPCITEMRESULT", OPCITEMRESULT{7, VT_I4, 0, OPC_READABLE | OPC_WRITEABLE, 0, nullptr});

  std::wstring canonical = L"Item Canonical DataType", high = L"High", highItem = L"Sim.Ramp.Hi";
  // The first property has no item id and the second has one, so both a null and a set string
  // pointer occur within one array, along with a scalar and a BSTR value.
  OPCITEMPROPERTY properties[2] = {{VT_I2, 0, 1, nullptr, canonical.data(), {}, S_OK, 0},
                                   {VT_BSTR, 0, 5002, highItem.data(), high.data(), {}, S_OK, 0}};
  properties[0].vValue.vt = VT_I2;
  properties[0].vValue.iVal = 5;
  properties[1].vValue.vt = VT_BSTR;
  properties[1].vValue.bstrVal = SysAllocString(L"ab");
  ExpectWireForm(forms, "OPCITEMPROPERTIES", OPCITEMPROPERTIES{S_OK, 2, properties, 0});
  // This BSTR was allocated here, and ExpectWireForm freed only its own copy of it.
  SysFreeString(properties[1].vValue.bstrVal);

  ExpectWireForm(forms, "OPCBROWSEELEMENT",
                 OPCBROWSEELEMENT{name.data(), ramp.data(), OPC_BROWSE_ISITEM, 0, {S_FALSE, 0, nullptr, 0}});

  // The time is filled in although bTimeStampSpecified stays FALSE: the flag tells the receiver
  // whether to use the field and does not remove it from the wire.
  OPCITEMVQT vqt{};
  vqt.vDataValue.vt = VT_I4;
  vqt.vDataValue.lVal = 7;
  vqt.bQualitySpecified = TRUE;
  vqt.wQuality = 0xC0;
  SetTimes({&vqt.ftTimeStamp});
  ExpectWireForm(forms, "OPCITEMVQT", vqt);

  std::wstring line = L"Line1", level = L"Level", hi = L"HI";
  ONEVENTSTRUCT event{};
  event.wChangeMask = 0x0F;
  event.wNewState = 3;
  event.szSource = line.data();
  SetTimes({&event.ftTime, &event.ftActiveTime});
  event.szMessage = high.data();
  event.dwEventType = OPC_CONDITION_EVENT;
  event.dwEventCategory = 0x1001;
  event.dwSeverity = 500;
  event.szConditionName = level.data();
  event.szSubconditionName = hi.data();
  event.wQuality = 0xC0;
  event.bAckRequired = TRUE;
  event.dwCookie = 9;
  ExpectWireForm(forms, "ONEVENTSTRUCT", event);

  OPCEVENTSERVERSTATUS eventStatus{};
  SetTimes({&eventStatus.ftStartTime, &eventStatus.ftCurrentTime, &eventStatus.ftLastUpdateTime});
  eventStatus.dwServerState = OPCAE_STATUS_RUNNING;
  eventStatus.wMajorVersion = 1;
  eventStatus.wMinorVersion = 10;
  eventStatus.wBuildNumber = 12;
  eventStatus.szVendorInfo = vendor.data();
  ExpectWireForm(forms, "OPCEVENTSERVERSTATUS", eventStatus);

  std::wstring above1 = L"x>1", above2 = L"x>2", hihi = L"HIHI", veryHigh = L"Very high", empty;
  LPWSTR names[] = {hi.data(), hihi.data()};
  LPWSTR definitions[] = {above1.data(), above2.data()};
  DWORD severities[] = {500, 600};
  LPWSTR descriptions[] = {high.data(), veryHigh.data()};
  OPCCONDITIONSTATE condition{};
  condition.wState = 7;
  condition.szActiveSubCondition = hi.data();
  condition.szASCDefinition = above1.data();
  condition.dwASCSeverity = 500;
  condition.szASCDescription = high.data();
  condition.wQuality = 0xC0;
  SetTimes({&condition.ftLastAckTime, &condition.ftSubCondLastActive, &condition.ftCondLastActive,
            &condition.ftCondLastInactive});
  // An empty string is not a null one: it goes out as a pointer to a lone terminator, while
  // szAcknowledgerID, left null here, is only a zero pointer.
  condition.szComment = empty.data();
  // This one count sizes the four arrays set below, so each must hold two entries.
  condition.dwNumSCs = 2;
  condition.pszSCNames = names;
  condition.pszSCDefinitions = definitions;
  condition.pdwSCSeverities = severities;
  condition.pszSCDescriptions = descriptions;
  ExpectWireForm(forms, "OPCCONDITIONSTATE", condition);
}

TEST(NdrWireTest, OpcItemDefinition) {
  wchar_t itemId[] = L"Sim.Ramp";
  const OPCITEMDEF definition{nullptr, itemId, TRUE, 0x11, 0, nullptr, VT_R8, 0};
  // The null access path is a zero pointer with nothing behind it. The item id follows the fixed
  // part as maximum count 9, offset 0 and actual count 9: eight characters and the terminator.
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
  // The size field counts units of 8 bytes, rounded up, without the data behind pointers. VT_I4
  // takes 20 bytes of header and 4 of value, so 24 / 8 = 3. VT_R8 pads the 20 to 24 before its 8
  // bytes, so 32 / 8 = 4. VT_BOOL has 22 bytes and rounds up to 3. The BSTR "ab" counts only its
  // pointer; behind it come the maximum count 2, the length of 4 bytes and the 2 characters.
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
    // VarCmp compares by value, so the two BSTRs match by their text although they are separate
    // allocations.
    EXPECT_EQ(VarCmp(&read.vDataValue, &state.vDataValue, 0, 0), VARCMP_EQ) << c.name;
    rpc::Codec<OPCITEMSTATE>::Free(read);
    // The BSTR case allocates its string in state, so state is freed here as well as the copy that
    // was read.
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
  // WriteVariant and ReadVariant are called directly, since the VARIANT stands alone here with its
  // own pointer in front instead of inside a structure.
  CNdrWriter writer;
  WriteVariant(writer, value);
  writer.FlushDeferred();
  EXPECT_EQ(writer.Bytes(), expected);
  VARIANT read;
  CNdrReader reader(expected.data(), expected.size());
  ASSERT_TRUE(ReadVariant(reader, read) && reader.FlushDeferred() && reader.AtEnd());
  ASSERT_EQ(read.vt, VT_ARRAY | VT_I4);
  // The bound is checked before the element is read, since pvData holds only as many elements as
  // the bound says.
  EXPECT_EQ(read.parray->rgsabound[0].cElements, 2u);
  EXPECT_EQ(static_cast<LONG*>(read.parray->pvData)[1], 2);
  VariantClear(&read);
  // VT_ARRAY in the type makes VariantClear destroy the SAFEARRAY made above too.
  VariantClear(&value);
}

// An array of VARIANTs inside a structure, by hand (impacket places these 4 bytes off): the array
// holds a pointer per value, the wireVARIANTs follow it, each aligned to 8, before the next array.
TEST(NdrWireTest, VariantArraysInAStructure) {
  VARIANT attributes[2] = {};
  attributes[0].vt = VT_I4;
  attributes[0].lVal = 7;
  attributes[1].vt = VT_R8;
  attributes[1].dblVal = 1.5;
  HRESULT errors[2] = {S_OK, E_FAIL};
  // The arrays behind state are on the stack, so it must not be given to Free; only the copy that
  // was read is.
  OPCCONDITIONSTATE state{};
  state.wState = 1;
  // This count covers both the attributes and the errors, so the two arrays must be of equal
  // length.
  state.dwNumEventAttrs = 2;
  state.pEventAttributes = attributes;
  state.pErrors = errors;
  // Up to dwNumEventAttrs nothing but wState is set; then the two array pointers, the attributes'
  // count and value pointers, padding to 8, the two wireVARIANTs, the errors.
  const std::vector<BYTE> expected = Hex(
      "01000000 00000000 00000000 00000000 00000000 00000000 |"
      "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 |"
      "00000000 00000000 00000000 00000000 00000000 00000000 00000000 |"
      "02000000 00000200 04000200 | 02000000 08000200 0c000200 | 00000000 |"
      "03000000 00000000 0300 0000 0000 0000 03000000 07000000 |"
      "04000000 00000000 0500 0000 0000 0000 05000000 00000000 000000000000f83f |"
      "02000000 00000000 05400080");
  // The fixed part ends at byte 96 and the attributes' count and pointers at 108, so four zero
  // bytes bring the first wireVARIANT to 112. It is 24 bytes long, which puts the second at 136
  // with no padding. That one takes 32 bytes, and the errors' count follows at 168.
  EXPECT_EQ(Encode(state), expected);
  OPCCONDITIONSTATE read{};
  ASSERT_TRUE(Decode(expected, read));
  ASSERT_EQ(read.dwNumEventAttrs, 2u);
  EXPECT_EQ(read.pEventAttributes[0].vt, VT_I4);
  EXPECT_EQ(read.pEventAttributes[0].lVal, 7);
  EXPECT_EQ(read.pEventAttributes[1].vt, VT_R8);
  EXPECT_EQ(read.pEventAttributes[1].dblVal, 1.5);
  EXPECT_EQ(read.pErrors[1], E_FAIL);
  rpc::Codec<OPCCONDITIONSTATE>::Free(read);
}

TEST(NdrWireTest, MalformedVariantsAreRefusedWithoutLeaks) {
  // Apart from the fault named, the fields agree with each other, so each input tests one check.
  // The BSTR's 0x0FFFFFFF characters do make 0x1FFFFFFE bytes, and only the two bytes left in the
  // input contradict them. The SAFEARRAY gives the same count in its bounds and its arm; four
  // bytes for each element would be nearly 16 GiB, and the product does not fit in 32 bits.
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
    // Data behind a pointer is read only in FlushDeferred, so a refusal may come from either call
    // and both count.
    EXPECT_FALSE(ReadVariant(reader, read) && reader.FlushDeferred()) << text;
    // read was never initialised here, so ReadVariant must leave it in a state that can be cleared
    // even when it refuses the input.
    VariantClear(&read);
  }
}

TEST(NdrWireTest, BigEndianPeersAreRead) {
  // OPCITEMSTATE with VT_I4 7 from a big-endian peer.
  const std::vector<BYTE> bytes = Hex(
      "00000001 00000002 00000003 00c0 0000 00020000 00000000 00000003 00000000 0003 0000 0000 0000 00000003 00000007");
  OPCITEMSTATE read{};
  // The same bytes read without the flag would give hClient as 0x01000000 instead of 1.
  ASSERT_TRUE(Decode(bytes, read, true));
  EXPECT_EQ(read.hClient, 1u);
  // A FILETIME is two 32-bit fields, low part first, in either byte order. Each is swapped by
  // itself; swapping all eight bytes as one number would exchange 2 and 3.
  EXPECT_EQ(read.ftTimeStamp.dwHighDateTime, 3u);
  EXPECT_EQ(read.vDataValue.vt, VT_I4);
  EXPECT_EQ(read.vDataValue.lVal, 7);
  rpc::Codec<OPCITEMSTATE>::Free(read);
}

}  // namespace
}  // namespace platform::dcom
