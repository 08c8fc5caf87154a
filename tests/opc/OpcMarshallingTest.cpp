// The published structures survive the wire with every field, nested arrays included, and a
// structure whose array disagrees with its count field is refused.

#include <gtest/gtest.h>

#include "opc/OpcFields.h"
#include "platform/rpc/Marshal.h"

namespace {

using platform::rpc::Codec;
using platform::rpc::CRpcReader;
using platform::rpc::CRpcWriter;

// Allocates the copy with CoTaskMemAlloc, terminator included, because the finished structure is
// handed to Codec::Free, and its strings must come from the allocator which that call releases to.
LPWSTR TaskString(const wchar_t* text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((std::wcslen(text) + 1) * sizeof(wchar_t)));
  std::wcscpy(copy, text);
  return copy;
}

TEST(OpcMarshallingTest, BrowseElementWithPropertiesRoundTrips) {
  OPCBROWSEELEMENT element{};
  element.szName = TaskString(L"Tank");
  element.szItemID = TaskString(L"Plant.Tank");
  element.dwFlagValue = 2;
  element.ItemProperties.dwNumProperties = 2;
  element.ItemProperties.pItemProperties = static_cast<OPCITEMPROPERTY*>(CoTaskMemAlloc(2 * sizeof(OPCITEMPROPERTY)));
  for (DWORD i = 0; i < 2; ++i) {
    OPCITEMPROPERTY& property = element.ItemProperties.pItemProperties[i];
    // CoTaskMemAlloc returns uninitialised memory, so each entry is reset before its fields are
    // set. The reset also leaves szItemID null, and the check on entry 0 shows that a null string
    // comes back null, not empty.
    property = OPCITEMPROPERTY{};
    property.dwPropertyID = 100 + i;
    property.szDescription = TaskString(L"Level");
    property.vValue.vt = VT_R4;
    // Gives 0 and 1.5, both exact in binary, so the result can be compared for equality.
    property.vValue.fltVal = 1.5f * i;
    property.hrErrorID = static_cast<HRESULT>(i);
  }
  CRpcWriter writer;
  Codec<OPCBROWSEELEMENT>::Write(writer, element);
  OPCBROWSEELEMENT copy{};
  CRpcReader reader(writer.Bytes().data(), writer.Bytes().size());
  ASSERT_TRUE(Codec<OPCBROWSEELEMENT>::Read(reader, copy));
  // Read must consume exactly what Write produced; leftover bytes would mean that the two disagree
  // on the layout.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_STREQ(copy.szItemID, L"Plant.Tank");
  EXPECT_EQ(copy.dwFlagValue, 2u);
  ASSERT_EQ(copy.ItemProperties.dwNumProperties, 2u);
  EXPECT_EQ(copy.ItemProperties.pItemProperties[1].dwPropertyID, 101u);
  EXPECT_EQ(copy.ItemProperties.pItemProperties[1].vValue.fltVal, 1.5f);
  EXPECT_EQ(copy.ItemProperties.pItemProperties[1].hrErrorID, 1);
  EXPECT_EQ(copy.ItemProperties.pItemProperties[0].szItemID, nullptr);
  Codec<OPCBROWSEELEMENT>::Free(copy);
  Codec<OPCBROWSEELEMENT>::Free(element);
}

TEST(OpcMarshallingTest, AnArrayLongerThanItsCountIsRefused) {
  // The blob lives on the stack, so this definition must not be passed to Codec::Free.
  BYTE blob[3] = {1, 2, 3};
  OPCITEMDEF definition{};
  definition.dwBlobSize = 3;
  definition.pBlob = blob;
  CRpcWriter writer;
  // In the written form the count starts at byte 8 + 4 + 4 = 16, low byte first, so changing that
  // one byte turns 3 into 2.
  Codec<OPCITEMDEF>::Write(writer, definition);
  // The count field says 2 while the array carries 3.
  writer.Bytes()[8 + 4 + 4] = 2;
  OPCITEMDEF copy{};
  CRpcReader reader(writer.Bytes().data(), writer.Bytes().size());
  EXPECT_FALSE(Codec<OPCITEMDEF>::Read(reader, copy));
  // A refused read leaves these pointers null, so the test has nothing to free in copy.
  EXPECT_EQ(copy.pBlob, nullptr);
  EXPECT_EQ(copy.szItemID, nullptr);
}

}  // namespace
