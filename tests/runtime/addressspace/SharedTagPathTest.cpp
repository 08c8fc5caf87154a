// The tags of one branch share its path positions: each tag keeps only its leaf, moved onto the
// shared path, and the positions go with the last tag that uses them.
#include <string>
#include <thread>
#include <vector>

#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/core/Counters.h"
#include "runtime/core/IKeldaTag.h"
#include "tests/runtime/addressspace/MemoryASTestSupport.h"

namespace quarnel::test {
namespace {

class SharedTagPathTest : public MemoryASTest {
 protected:
  void SetUp() override {
    MemoryASTest::SetUp();
    m_branchesBefore = ObjectCount(kObjectBranchPos).Live();
    m_leavesBefore = ObjectCount(kObjectLeafPos).Live();
  }

  void Item(IKeldaMemoryBranch* parent, LPCWSTR name) {
    CComPtr<IKeldaMemoryLeaf> leaf = MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(name);
    EXPECT_EQ(leaf->SetDataType(FALSE, VT_R8), S_OK);
    EXPECT_EQ(parent->AddLeaf(leaf), S_OK);
  }
  CComPtr<IKeldaTag> Create(LPCWSTR itemID) {
    CComPtr<IKeldaTag> tag;
    EXPECT_EQ(m_as->CreateTag(nullptr, L"", itemID, &tag), S_OK) << itemID;
    return tag;
  }
  LONG NewBranchPositions() const { return ObjectCount(kObjectBranchPos).Live() - m_branchesBefore; }
  LONG NewLeafPositions() const { return ObjectCount(kObjectLeafPos).Live() - m_leavesBefore; }
  std::wstring ItemIDOf(COPCLeafPos* leaf) {
    LPWSTR text = nullptr;
    EXPECT_EQ(m_as->GetLeafPosItemID(nullptr, leaf, &text), S_OK);
    return WStringFromTaskMem(text);
  }

  LONG m_branchesBefore = 0;
  LONG m_leavesBefore = 0;
};

TEST_F(SharedTagPathTest, TagsOfOneBranchShareItsPositionsUntilTheLastGoes) {
  // Port1.Device1 holds A and B of its own and Level through a class branch; Port1.Device2 holds A.
  CComPtr<IKeldaMemoryBranch> port = Folder(nullptr, L"Port1");
  CComPtr<IKeldaMemoryBranch> device1 = Folder(port, L"Device1");
  CComPtr<IKeldaMemoryBranch> device2 = Folder(port, L"Device2");
  Item(device1, L"A");
  Item(device1, L"B");
  Item(device2, L"A");
  CComQIPtr<IKeldaClassBranch> classBranch(MakeClassBranch(L""));
  ASSERT_EQ(m_as->RegisterClassBranch(L"Template", 1, classBranch), S_OK);
  Item(CComQIPtr<IKeldaMemoryBranch>(classBranch), L"Level");
  ASSERT_EQ(m_as->LinkClassBranch(device1, L"Template", 1), S_OK);

  std::vector<CComPtr<IKeldaTag>> tags;
  tags.push_back(Create(L"Port1.Device1.A"));
  const LONG onePath = NewBranchPositions();
  EXPECT_GT(onePath, 0);
  tags.push_back(Create(L"Port1.Device1.B"));
  tags.push_back(Create(L"Port1.Device1.Level"));  // a leaf reached through the class branch
  EXPECT_EQ(NewBranchPositions(), onePath);
  tags.push_back(Create(L"Port1.Device2.A"));
  EXPECT_EQ(NewBranchPositions(), 2 * onePath);
  EXPECT_EQ(NewLeafPositions(), 4);

  // The tag that made the shared path goes first: the others' leaves stand on it still.
  tags[0].Release();
  const std::vector<COPCLeafPos*>& leaves = m_as->tagLeaves;
  ASSERT_EQ(leaves.size(), 4u);
  EXPECT_EQ(ItemIDOf(leaves[1]), L"Port1.Device1.B");
  EXPECT_EQ(ItemIDOf(leaves[2]), L"Port1.Device1.Level");
  EXPECT_EQ(ItemIDOf(leaves[3]), L"Port1.Device2.A");
  for (size_t index = 1; index < tags.size(); ++index) {
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(tags[index]->GetCanonicalType(0, &type), S_OK);
    EXPECT_EQ(type, VT_R8);
  }
  EXPECT_EQ(NewBranchPositions(), 2 * onePath);

  tags.clear();
  EXPECT_EQ(NewBranchPositions(), 0);
  EXPECT_EQ(NewLeafPositions(), 0);
  // With its tags gone the path is not offered again: the next tag makes its own.
  CComPtr<IKeldaTag> again = Create(L"Port1.Device1.B");
  EXPECT_EQ(NewBranchPositions(), onePath);
}

// A tag going on one thread while another offers its path to a new tag: the new tag either shares
// the path or makes its own, and nothing is left behind (run under ThreadSanitizer too).
TEST_F(SharedTagPathTest, PathsOfferedAndDroppedOnTwoThreadsAtOnce) {
  CComPtr<IKeldaMemoryBranch> device = Folder(Folder(nullptr, L"Port1"), L"Device1");
  Item(device, L"A");
  Item(device, L"B");
  const auto churn = [this](LPCWSTR itemID) {
    for (int round = 0; round < 300; ++round) {
      CComPtr<IKeldaTag> tag;
      EXPECT_EQ(m_as->CreateTag(nullptr, L"", itemID, &tag), S_OK);
    }
  };
  std::thread other(churn, L"Port1.Device1.A");
  churn(L"Port1.Device1.B");
  other.join();
  EXPECT_EQ(NewBranchPositions(), 0);
  EXPECT_EQ(NewLeafPositions(), 0);
}

}  // namespace
}  // namespace quarnel::test
