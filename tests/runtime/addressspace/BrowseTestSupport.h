#pragma once
// A small plant for the browsing and property tests:
//
//   Port1                       folder
//     Device1                   folder
//       Level                   VT_R8 data item, analog (0..100 over 0..4000), generates alarms
//       Status                  VT_I2 leaf, read-only
//       Text                    VT_BSTR leaf
//       Sub1, Sub2              folders (Sub1 holds the leaf Deep)
//     Device2, Device3          folders
//     Spare                     hidden folder
//     Pump                      VT_R4 leaf

#include <string>
#include <vector>

#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/core/signals/ConversionFactory.h"
#include "runtime/core/signals/IKeldaConversion.h"
#include "runtime/core/util/Counters.h"
#include "tests/runtime/addressspace/MemoryASTestSupport.h"
#include "tests/runtime/core/interfaces/ConfigurationRecordTestSupport.h"

namespace quarnel::test {

// A folder whose flags carry the hidden bit, as the tree gives it to branches clients must not see.
class CHiddenFolder : public COPCMemoryFolder {
 public:
  STDMETHOD(GetStateFlags)(DWORD* flags) override {
    const HRESULT hr = COPCMemoryFolder::GetStateFlags(flags);
    if (SUCCEEDED(hr)) *flags |= kStateHidden;
    return hr;
  }
};

class PlantTest : public MemoryASTest {
 protected:
  void SetUp() override {
    MemoryASTest::SetUp();
    m_branchesBefore = ObjectCount(kObjectBranchPos).Live();
    m_leavesBefore = ObjectCount(kObjectLeafPos).Live();
    CComPtr<IKeldaMemoryBranch> port = Folder(nullptr, L"Port1");
    CComPtr<IKeldaMemoryBranch> device = Folder(port, L"Device1");
    Folder(port, L"Device2");
    Folder(port, L"Device3");
    CComPtr<IKeldaMemoryBranch> spare = MakeNode<CHiddenFolder, IKeldaMemoryBranch>(L"Spare");
    ASSERT_EQ(port->AddBranch(spare), S_OK);
    Leaf(port, L"Pump")->SetDataType(FALSE, VT_R4);

    CComPtr<IKeldaMemoryLeaf> level = Leaf<COPCMemoryDataItem>(device, L"Level");
    ASSERT_EQ(level->SetDataType(FALSE, VT_R8), S_OK);
    auto* item = static_cast<COPCMemoryDataItem*>(level.p);
    CTestRecord row;
    row.Set(L"Type", kConversionLinear).Set(L"Clamping", 0);
    row.Set(L"LowEU", 0).Set(L"HighEU", 100).Set(L"LowIR", 0).Set(L"HighIR", 4000);
    CComPtr<IKeldaConversion> conversion;
    ASSERT_EQ(CreateConversion(row, conversion), S_OK);
    ASSERT_EQ(item->SetConversion(conversion), S_OK);
    item->SetUseConversion(1);
    item->SetGenerateAlarms(1);
    CComPtr<IKeldaMemoryLeaf> status = Leaf(device, L"Status");
    ASSERT_EQ(status->SetDataType(FALSE, VT_I2), S_OK);
    ASSERT_EQ(status->SetAccessRights(OPC_READABLE), S_OK);
    ASSERT_EQ(Leaf(device, L"Text")->SetDataType(FALSE, VT_BSTR), S_OK);
    Leaf(Folder(device, L"Sub1"), L"Deep")->SetDataType(FALSE, VT_I4);
    Folder(device, L"Sub2");
  }

  void TearDown() override {
    FreePaths();
    EXPECT_EQ(ObjectCount(kObjectBranchPos).Live(), m_branchesBefore);
    EXPECT_EQ(ObjectCount(kObjectLeafPos).Live(), m_leavesBefore);
  }

  // The branch position of a branch's item ID ("" the root); its path lives until FreePaths.
  COPCBranchPos* BranchAt(LPCWSTR itemID) {
    Path path;
    EXPECT_EQ(m_as->ResolveBranchPath(itemID, &path.count, &path.positions), S_OK);
    if (path.positions == nullptr) return nullptr;
    m_paths.push_back(path);
    return path.positions[path.count - 1];
  }

  void FreePaths() {
    for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it) m_as->FreePositionArray(it->count, it->positions);
    m_paths.clear();
  }

  struct Path {
    DWORD count = 0;
    COPCBranchPos** positions = nullptr;
  };
  std::vector<Path> m_paths;
  DWORD m_branchesBefore = 0;
  DWORD m_leavesBefore = 0;
};

}  // namespace quarnel::test
