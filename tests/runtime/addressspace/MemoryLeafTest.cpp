/*
 * Checks which attributes and properties light and full leaves report, and how the data type and
 * the ranges change the answers. Supported() probes a fixed list of ids and Property() reads a
 * single one, so a test can compare the whole supported set at once. The range test alters one
 * leaf step by step, and each expectation there rests on the settings made before it.
 */
#include "runtime/addressspace/OPCMemoryLeaf.h"

#include <cmath>

#include "platform/com/ComVariant.h"
#include "tests/runtime/addressspace/TreeTestSupport.h"

namespace quarnel::test {
namespace {

// The properties a leaf says it supports, among those the leaves know.
std::vector<DWORD> Supported(IKeldaMemoryLeaf* leaf) {
  std::vector<DWORD> ids;
  // The result keeps this ascending order, so expected lists must be written in it too. A
  // supported id that is absent here goes unnoticed.
  for (DWORD id : {7, 8, 100, 101, 102, 103, 104, 105, 106, 107, 108, 200, 201, 202, 203, 204, 205, 206, 207, 5000}) {
    if (leaf->SupportsProperty(id) == S_OK) ids.push_back(id);
  }
  return ids;
}

CComVariant Property(IKeldaMemoryLeaf* leaf, DWORD id, HRESULT expected = S_OK) {
  // Starts as VT_EMPTY, which is what callers expect back when the read fails.
  CComVariant value;
  EXPECT_EQ(leaf->ReadPropertyValue(id, 0, &value), expected) << id;
  return value;
}

TEST(MemoryLeafTest, ANewLightLeafAnswersItsDefaults) {
  CComPtr<IKeldaMemoryLeaf> leaf = MakeLeaf(L"Level");
  LONG rights = 0;
  VARTYPE canonical = VT_EMPTY;
  VARTYPE device = VT_EMPTY;
  LONG euType = -1;
  DWORD flags = 0;
  float rate = -1.0F;
  ASSERT_EQ(leaf->GetAccessRights(&rights), S_OK);
  ASSERT_EQ(leaf->GetDataType(FALSE, &canonical), S_OK);
  ASSERT_EQ(leaf->GetDataType(TRUE, &device), S_OK);
  ASSERT_EQ(leaf->GetEUType(&euType), S_OK);
  ASSERT_EQ(leaf->GetItemFlags(0, &flags), S_OK);
  ASSERT_EQ(leaf->GetScanRate(&rate), S_OK);
  EXPECT_EQ(rights, 3);
  EXPECT_EQ(canonical, VT_R8);
  EXPECT_EQ(device, VT_R8);
  EXPECT_EQ(euType, 0);
  EXPECT_EQ(flags, 0x80000002U);
  EXPECT_EQ(rate, 0.0F);
  EXPECT_EQ(Supported(leaf), (std::vector<DWORD>{7, 8, 100}));
  // Property 8 counts as supported even without EU information; its value is then empty.
  EXPECT_EQ(Property(leaf, 8).vt, VT_EMPTY);
  EXPECT_EQ(Property(leaf, 100).vt, VT_BSTR);
  EXPECT_EQ(Property(leaf, 101, OPC_E_INVALID_PID).vt, VT_EMPTY);
  LPWSTR text = nullptr;
  EXPECT_EQ(leaf->GetDescription(&text), E_NOTIMPL);
  LONG bias = 0;
  EXPECT_EQ(leaf->GetTimeZone(&bias), E_NOTIMPL);
  IKeldaTag* tag = nullptr;
  EXPECT_EQ(leaf->CreateLeafTag(0, nullptr, &tag), E_NOTIMPL);
}

// A low limit of 0 and a high one of 100 on a numeric type give EU type 1. Equal limits, a NaN
// limit or a boolean type bring it back to 0.
TEST(MemoryLeafTest, AnAnalogRangeMakesEUTypeOneWithItsInfo) {
  CComPtr<IKeldaMemoryLeaf> leaf = MakeLeaf(L"Level");
  auto* object = dynamic_cast<COPCMemoryLightLeaf*>(leaf.p);
  ASSERT_EQ(leaf->SetDataType(FALSE, VT_R4), S_OK);
  object->SetHighEU(100.0);
  object->SetLowEU(0.0);
  LONG euType = 0;
  ASSERT_EQ(leaf->GetEUType(&euType), S_OK);
  EXPECT_EQ(euType, 1);
  CComVariant info = Property(leaf, 8);
  ASSERT_EQ(info.vt, VT_ARRAY | VT_R8);
  double range[2] = {-1.0, -1.0};
  for (LONG i = 0; i < 2; ++i) ASSERT_EQ(SafeArrayGetElement(info.parray, &i, &range[i]), S_OK);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 100.0);
  EXPECT_EQ(Supported(leaf), (std::vector<DWORD>{7, 8, 100, 102, 103}));
  EXPECT_EQ(Property(leaf, 102).dblVal, 100.0);

  object->SetLowEU(100.0);
  ASSERT_EQ(leaf->GetEUType(&euType), S_OK);
  EXPECT_EQ(euType, 0);
  object->SetLowEU(std::nan(""));
  ASSERT_EQ(leaf->GetEUType(&euType), S_OK);
  EXPECT_EQ(euType, 0);
  // The type changes before the low limit returns to 0, so the range is valid again at the next
  // check and only VT_BOOL can cause the 0.
  ASSERT_EQ(leaf->SetDataType(FALSE, VT_BOOL), S_OK);
  object->SetLowEU(0.0);
  ASSERT_EQ(leaf->GetEUType(&euType), S_OK);
  EXPECT_EQ(euType, 0);
  // Only the high IR limit is ever set, yet 104 and 105 both become supported.
  object->SetHighIR(10.0);
  ASSERT_EQ(leaf->SetDataType(FALSE, VT_UI2), S_OK);
  EXPECT_EQ(Supported(leaf), (std::vector<DWORD>{7, 8, 100, 102, 103, 104, 105}));
}

TEST(MemoryLeafTest, AFullLeafAddsTheDisplayProperties) {
  CComPtr<IKeldaMemoryLeaf> leaf = MakeNode<COPCMemoryLeaf, IKeldaMemoryLeaf>(L"Setting");
  ASSERT_EQ(leaf->SetDataType(FALSE, VT_I2), S_OK);
  EXPECT_EQ(Supported(leaf), (std::vector<DWORD>{7, 8, 100, 101, 108, 200, 201, 202, 203, 204, 205, 206, 207}));
  // Property 106 can be read although the list above lacks it for VT_I2: support depends on the
  // data type, reading does not.
  EXPECT_EQ(Property(leaf, 106).vt, VT_BSTR);
  const CComVariant blink = Property(leaf, 203);
  EXPECT_EQ(blink.vt, VT_BOOL);
  EXPECT_EQ(blink.boolVal, VARIANT_FALSE);
  EXPECT_EQ(Property(leaf, 201).lVal, 0xFFFFFF);
  EXPECT_EQ(Property(leaf, 108).vt, VT_I4);
  EXPECT_EQ(Property(leaf, 300, OPC_E_INVALID_PID).vt, VT_EMPTY);
  ASSERT_EQ(leaf->SetDataType(FALSE, VT_BOOL), S_OK);
  EXPECT_EQ(leaf->SupportsProperty(106), S_OK);
  EXPECT_EQ(leaf->SupportsProperty(107), S_OK);
}

// Both arguments are 0, and still the leaf's state flags change and its id becomes -1.
TEST(MemoryLeafTest, InvalidateIgnoresItsArguments) {
  CComPtr<IKeldaMemoryLeaf> leaf = MakeLeaf(L"Level");
  ASSERT_EQ(leaf->Invalidate(0, 0), S_OK);
  DWORD flags = 0;
  ASSERT_EQ(leaf->GetStateFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0xC0000001U);
  LONG id = 0;
  ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(leaf)->GetId(&id), S_OK);
  EXPECT_EQ(id, -1);
}

}  // namespace
}  // namespace quarnel::test
