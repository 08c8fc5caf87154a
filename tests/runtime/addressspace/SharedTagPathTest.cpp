// The tags of one branch share its path positions: each tag keeps only its leaf, moved onto the
// shared path, and the positions go with the last tag that uses them.
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/tags/ResolvedItemPath.h"
#include "runtime/core/tags/TagTable.h"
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

  // The canonical ID, or the failure as text; the path stays in held when one is given.
  std::wstring Resolve(LPCWSTR itemID, CResolvedItemPath* held = nullptr) {
    LPWSTR canonical = nullptr;
    DWORD propertyId = 0;
    const HRESULT hr = m_as->ResolveItemIDPath(itemID, &canonical, &propertyId, held);
    return SUCCEEDED(hr) ? WStringFromTaskMem(canonical) : L"error " + std::to_wstring(hr);
  }
  static DWORD BranchPositionsMade() { return ObjectCount(kObjectBranchPos).Total(); }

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
  // A tag keeps no leaf position: it makes one on its path when asked.
  EXPECT_EQ(NewLeafPositions(), 0);

  // The tag that made the shared path goes first: the others' leaves are still found on it.
  tags[0].Release();
  for (size_t index = 1; index < tags.size(); ++index) {
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(tags[index]->GetCanonicalType(0, &type), S_OK);
    EXPECT_EQ(type, VT_R8);
    float rate = 0.0f;
    EXPECT_EQ(tags[index]->GetScanRate(0, &rate), S_OK) << index;
  }
  EXPECT_EQ(NewLeafPositions(), 0);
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

// Resolving an ID below the branch resolved last walks no branch again while the tree is the
// same; after a change it parses in full and still lands on the one shared path.
TEST_F(SharedTagPathTest, IDsOfTheBranchResolvedLastMakeNoBranchPositionsUntilTheTreeChanges) {
  CComPtr<IKeldaMemoryBranch> device = Folder(Folder(nullptr, L"Port1"), L"Device1");
  Item(device, L"A");
  Item(device, L"B");
  Item(device, L"C");
  std::optional<CResolvedItemPath> first(std::in_place), second(std::in_place);
  CResolvedItemPath third;
  EXPECT_EQ(Resolve(L"Port1.Device1.A", &*first), L"Port1.Device1.A");
  const LONG onePath = NewBranchPositions();
  const DWORD made = BranchPositionsMade();
  EXPECT_EQ(Resolve(L"Port1.Device1.B", &*second), L"Port1.Device1.B");
  EXPECT_EQ(BranchPositionsMade(), made);
  EXPECT_EQ(NewLeafPositions(), 2);

  Item(device, L"D");
  EXPECT_EQ(Resolve(L"Port1.Device1.C", &third), L"Port1.Device1.C");
  EXPECT_GT(BranchPositionsMade(), made);
  EXPECT_EQ(NewBranchPositions(), onePath);
  // And the new tree's walk is the one remembered now.
  const DWORD remade = BranchPositionsMade();
  EXPECT_EQ(Resolve(L"Port1.Device1.D"), L"Port1.Device1.D");
  EXPECT_EQ(BranchPositionsMade(), remade);

  // A tag made from a held path stands on that path too; it goes with the last of its holders.
  CComPtr<IKeldaTag> tag;
  ASSERT_EQ(m_as->CreateTagOnPath(nullptr, L"", L"Port1.Device1.C", &third, &tag), S_OK);
  EXPECT_EQ(BranchPositionsMade(), remade);
  first.reset();
  second.reset();
  EXPECT_EQ(NewBranchPositions(), onePath);
  EXPECT_EQ(NewLeafPositions(), 0);
  VARTYPE type = VT_EMPTY;
  EXPECT_EQ(tag->GetCanonicalType(0, &type), S_OK);
  EXPECT_EQ(type, VT_R8);
  tag.Release();
  EXPECT_EQ(NewBranchPositions(), 0);
  EXPECT_EQ(NewLeafPositions(), 0);
}

// An ID whose text only starts like the branch resolved last resolves as a full parse would.
TEST_F(SharedTagPathTest, IDsThatOnlyStartLikeTheBranchResolvedLastAreParsedInFull) {
  CComPtr<IKeldaMemoryBranch> port = Folder(nullptr, L"Port1");
  CComPtr<IKeldaMemoryBranch> device = Folder(port, L"Device1");
  Item(device, L"A");
  Item(Folder(device, L"Sub"), L"A");
  Item(Folder(port, L"Device1X"), L"A");
  Item(port, L"Device1");  // an item named as the branch beside it
  const std::wstring unknown = L"error " + std::to_wstring(OPC_E_UNKNOWNITEMID);
  const struct {
    LPCWSTR itemID;
    std::wstring resolved;
  } cases[] = {
      {L"Port1.Device1X.A", L"Port1.Device1X.A"},
      {L"Port1.Device1.Sub.A", L"Port1.Device1.Sub.A"},
      {L"port1.DEVICE1.a", L"Port1.Device1.A"},
      {L"Port1.Device1", L"Port1.Device1"},
      {L"Port1.Device1.Nope", unknown},
      {L"Port1.Device1.", unknown},
      {L"Port1.Device1.A.", unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Resolve(L"Port1.Device1.A"), L"Port1.Device1.A");
    EXPECT_EQ(Resolve(c.itemID), c.resolved) << c.itemID;
  }
  EXPECT_EQ(NewBranchPositions(), 0);
  EXPECT_EQ(NewLeafPositions(), 0);
}

// The IDs of a branch's leaves resolved one after another share the text before each leaf's name:
// spelled as the tree spells its nodes, whatever the client's spelling, and taken anew once the
// tree changes.
TEST_F(SharedTagPathTest, SiblingsResolvedOneAfterAnotherSpellTheirIDsAsTheTreeDoes) {
  CComPtr<IKeldaMemoryBranch> port = Folder(nullptr, L"Port1");
  CComPtr<IKeldaMemoryBranch> device = Folder(port, L"Device1");
  for (LPCWSTR name : {L"A", L"B", L"C", L"D"}) Item(device, name);
  const std::wstring unknown = L"error " + std::to_wstring(OPC_E_UNKNOWNITEMID);
  const struct {
    LPCWSTR itemID;
    std::wstring resolved;
  } before[] = {
      {L"port1.DEVICE1.a", L"Port1.Device1.A"},
      {L"port1.DEVICE1.b", L"Port1.Device1.B"},
      {L"port1.DEVICE1.Nope", unknown},
      {L"port1.DEVICE1.c", L"Port1.Device1.C"},
  };
  // Held, as the tags of added items hold it: the path stays the one remembered.
  std::vector<CResolvedItemPath> held(std::size(before) + 2);
  for (size_t index = 0; index < std::size(before); ++index)
    EXPECT_EQ(Resolve(before[index].itemID, &held[index]), before[index].resolved) << before[index].itemID;
  CComQIPtr<IKeldaMemoryNode> node(device);
  ASSERT_EQ(node->SetName(L"Renamed"), S_OK);
  EXPECT_EQ(Resolve(L"port1.DEVICE1.c", &held[std::size(before)]), L"Port1.Renamed.C");
  EXPECT_EQ(Resolve(L"port1.DEVICE1.d", &held[std::size(before) + 1]), L"Port1.Renamed.D");
}

// A tag's item ID is the text it was made with for the tag's whole life, whatever is renamed after
// it: the old tags keep theirs and the tags made after the rename take the new spelling, each
// found under its own ID in the scanner's table.
TEST_F(SharedTagPathTest, ATagKeepsItsItemIDWhateverIsRenamedAfterIt) {
  const struct {
    const char* what;
    int renamed;  // 0: the leaf A, 1: its folder, 2: the folder above
    LPCWSTR newName;
    LPCWSTR resolvedAfter;  // a leaf's ID as a client spells it after the rename
    LPCWSTR idAfter;        // its canonical ID, which a new tag takes
  } cases[] = {
      {"leaf", 0, L"Renamed", L"Port1.Device1.A", L"Port1.Device1.Renamed"},
      {"folder", 1, L"Renamed", L"Port1.Device1.B", L"Port1.Renamed.B"},
      {"folder above", 2, L"Renamed", L"Port1.Device1.B", L"Renamed.Device1.B"},
      {"folder, to a name as long", 1, L"Device9", L"Port1.Device1.A", L"Port1.Device9.A"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    CComPtr<IKeldaMemoryBranch> port = Folder(nullptr, L"Port1");
    CComPtr<IKeldaMemoryBranch> device = Folder(port, L"Device1");
    CComPtr<IKeldaMemoryLeaf> leaf = MakeNode<COPCMemoryDataItem, IKeldaMemoryLeaf>(L"A");
    ASSERT_EQ(device->AddLeaf(leaf), S_OK);
    Item(device, L"B");
    const std::vector<std::wstring> before = {Resolve(L"Port1.Device1.A"), Resolve(L"Port1.Device1.B")};
    ASSERT_EQ(before, (std::vector<std::wstring>{L"Port1.Device1.A", L"Port1.Device1.B"}));
    std::vector<CComPtr<IKeldaTag>> tags = {Create(before[0].c_str()), Create(before[1].c_str())};
    IUnknown* const nodes[] = {leaf, device, port};
    ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(nodes[test.renamed])->SetName(test.newName), S_OK);
    // As a group adds an item: the tag is made on the path that resolving the ID found.
    CResolvedItemPath held;
    const std::wstring after = Resolve(test.resolvedAfter, &held);
    ASSERT_EQ(after, test.idAfter);
    tags.emplace_back();
    ASSERT_EQ(m_as->CreateTagOnPath(nullptr, L"", after.c_str(), &held, &tags.back()), S_OK);
    const std::vector<std::wstring> expected = {before[0], before[1], after};
    CTagTable table;
    for (IKeldaTag* tag : tags) ASSERT_EQ(table.Insert(tag), S_OK);
    for (size_t index = 0; index < tags.size(); ++index) {
      SCOPED_TRACE(index);
      LPWSTR copy = nullptr;
      ASSERT_EQ(tags[index]->GetItemID(&copy), S_OK);
      EXPECT_EQ(WStringFromTaskMem(copy), expected[index]);
      EXPECT_EQ(std::wstring(tags[index]->SharedItemID()), expected[index]);
      CSharedText shared;
      ASSERT_EQ(tags[index]->GetSharedItemID(&shared), S_OK);
      EXPECT_EQ(std::wstring(shared.View()), expected[index]);
      IKeldaTag* const tag = tags[index];
      EXPECT_EQ(table.FindIf(expected[index], [tag](IKeldaTag* found) { return found == tag; }), tag);
    }
    std::vector<std::wstring> ordered;
    for (const CTagTable::SEntry& entry : table.Ordered()) ordered.emplace_back(entry.itemID.View());
    std::vector<std::wstring> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ordered, sorted);
    table.Clear();
    tags.clear();
    ASSERT_EQ(m_root->RemoveAll(), S_OK);
  }
}

}  // namespace
}  // namespace quarnel::test
