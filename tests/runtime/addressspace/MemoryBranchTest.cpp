/*
 * Exercises memory branches through small trees built by hand: children are added under the root,
 * then looked up by name, browsed or reached by position. The tests cover how names are compared
 * and ordered, how item IDs grow along a path, and how removal, state flags and simulation spread
 * between a branch and its children. Removal only marks a node, so nodes and positions held by a
 * test stay valid and can still be asked. The last tests deal with lifetime: a child does not keep
 * its parent alive, and asking for the parent must be sound even while another thread releases it.
 */
#include "runtime/addressspace/OPCMemoryBranch.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <random>
#include <thread>

#include "runtime/core/util/Counters.h"
#include "tests/runtime/addressspace/TreeTestSupport.h"

namespace quarnel::test {
namespace {

using Strings = std::vector<std::wstring>;

class MemoryBranchTest : public TreeTest {};

TEST_F(MemoryBranchTest, CaseInsensitiveNamesReplaceAndFindInAnySpelling) {
  CComPtr<IKeldaMemoryLeaf> first = MakeLeaf(L"Tank");
  CComPtr<IKeldaMemoryLeaf> second = MakeLeaf(L"TANK");
  ASSERT_EQ(m_root->AddLeaf(first), S_OK);
  ASSERT_EQ(m_root->AddLeaf(second), S_OK);
  CComPtr<IKeldaMemoryLeaf> found;
  ASSERT_EQ(m_root->GetLeaf(L"tAnK", &found), S_OK);
  // Both spellings are one name here, so the second leaf took the place of the first instead of
  // standing beside it.
  EXPECT_EQ(found, second);
  EXPECT_EQ(Browse<IKeldaMemoryLeaf>(m_root).size(), 1U);
}

TEST_F(MemoryBranchTest, CaseSensitiveNamesKeepBothAndFindNeitherInAThirdSpelling) {
  // Starts over with a tree that compares names exactly.
  MakeTree(true);
  ASSERT_EQ(m_root->AddLeaf(MakeLeaf(L"Tank")), S_OK);
  ASSERT_EQ(m_root->AddLeaf(MakeLeaf(L"TANK")), S_OK);
  CComPtr<IKeldaMemoryLeaf> found;
  EXPECT_EQ(m_root->GetLeaf(L"tAnK", &found), E_FAIL);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(m_root->GetLeaf(L"TANK", &found), S_OK);
  // Upper case letters have lower code units than lower case ones, so TANK comes before Tank at
  // the second character.
  EXPECT_EQ(Browse<IKeldaMemoryLeaf>(m_root), (Strings{L"TANK", L"Tank"}));
}

TEST_F(MemoryBranchTest, BranchAndLeafMayShareAName) {
  // Branches and leaves are kept apart, so neither addition replaces the other.
  ASSERT_EQ(m_root->AddBranch(MakeFolder(L"Pump")), S_OK);
  ASSERT_EQ(m_root->AddLeaf(MakeLeaf(L"Pump")), S_OK);
  CComPtr<IKeldaMemoryBranch> branch;
  CComPtr<IKeldaMemoryLeaf> leaf;
  EXPECT_EQ(m_root->GetBranch(L"pump", &branch), S_OK);
  EXPECT_EQ(m_root->GetLeaf(L"pump", &leaf), S_OK);
}

TEST_F(MemoryBranchTest, BrowseOrderIsCodeUnitOrderAfterLoweringAToZOnly) {
  // U+1F600 is a surrogate pair in UTF-16 and so sorts before U+FF21.
  const Strings names{L"b", L"\U0001F600", L"_x", L"a", L"B2", L"\uFF21", L"Z", L"\u00C4"};
  for (const std::wstring& name : names) ASSERT_EQ(m_root->AddLeaf(MakeLeaf(name.c_str())), S_OK);
  EXPECT_EQ(Browse<IKeldaMemoryLeaf>(m_root),
            (Strings{L"_x", L"a", L"b", L"B2", L"Z", L"\u00C4", L"\U0001F600", L"\uFF21"}));

  MakeTree(true);
  for (const std::wstring& name : names) ASSERT_EQ(m_root->AddLeaf(MakeLeaf(name.c_str())), S_OK);
  // Without lowering, B2 (0x42) and Z (0x5A) move ahead of the underscore (0x5F), and the lower
  // case letters follow it.
  EXPECT_EQ(Browse<IKeldaMemoryLeaf>(m_root),
            (Strings{L"B2", L"Z", L"_x", L"a", L"b", L"\u00C4", L"\U0001F600", L"\uFF21"}));
}

TEST_F(MemoryBranchTest, ManyChildrenStayOrderedFoundAndReplaceable) {
  std::vector<int> order(1000);
  for (int i = 0; i < 1000; ++i) order[i] = i;
  // The fixed seed makes the insertion order mixed yet repeatable, so a failure can be run again.
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  auto name = [](int i) {
    wchar_t text[16];
    // Padding to four digits makes the order of the texts the order of the numbers: N0099 sorts
    // before N0100.
    std::swprintf(text, 16, L"N%04d", i);
    return std::wstring(text);
  };
  for (int i : order) ASSERT_EQ(m_root->AddLeaf(MakeLeaf(name(i).c_str())), S_OK);
  CComPtr<IKeldaMemoryLeaf> replacement = MakeLeaf(L"n0500");
  ASSERT_EQ(m_root->AddLeaf(replacement), S_OK);

  Strings names = Browse<IKeldaMemoryLeaf>(m_root);
  ASSERT_EQ(names.size(), 1000U);
  // The replacement takes over the position of N0500 but shows its own spelling.
  EXPECT_EQ(names[500], L"n0500");
  // The sort check below compares exactly. A lower case n (0x6E) is above N (0x4E), so n0500
  // before N0501 would look unsorted though the branch ordered it correctly.
  names[500] = L"N0500";
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (int i : order) {
    CComPtr<IKeldaMemoryLeaf> found;
    EXPECT_EQ(m_root->GetLeaf(name(i).c_str(), &found), S_OK) << i;
  }
  // N1000 does not exist either, yet the answer is E_POINTER and not E_FAIL: the missing output
  // pointer decides.
  EXPECT_EQ(m_root->GetLeaf(L"N1000", nullptr), E_POINTER);
  CComPtr<IKeldaMemoryLeaf> missing;
  // A name that merely begins with an existing one must not match.
  EXPECT_EQ(m_root->GetLeaf(L"N0500x", &missing), E_FAIL);
  // A long name must also be found in the other case, not just short ones.
  const std::wstring longName(100, L'L');
  ASSERT_EQ(m_root->AddLeaf(MakeLeaf(longName.c_str())), S_OK);
  EXPECT_EQ(m_root->GetLeaf(std::wstring(100, L'l').c_str(), &missing), S_OK);
}

TEST_F(MemoryBranchTest, ItemIDsFollowTheBrowsePath) {
  CComPtr<IKeldaMemoryBranch> area = MakeFolder(L"Area");
  CComPtr<IKeldaMemoryBranch> unit = MakeFolder(L"Unit");
  CComPtr<IKeldaMemoryLeaf> level = MakeLeaf(L"Level");
  COPCTreePos* areaPosition = nullptr;
  COPCTreePos* unitPosition = nullptr;
  // AddBranchAt also hands back the position of the new branch, which is then the parent position
  // for the next level. The positions record the path from which the item IDs are made.
  ASSERT_EQ(m_root->AddBranchAt(nullptr, area, &areaPosition), S_OK);
  ASSERT_EQ(area->AddBranchAt(areaPosition, unit, &unitPosition), S_OK);
  ASSERT_EQ(unit->AddLeaf(level), S_OK);

  // The parent position gives the path above the node. A base position cuts that path: everything
  // up to and including the base is left out.
  auto itemID = [](IUnknown* node, COPCTreePos* parent, COPCTreePos* base) {
    LPWSTR id = nullptr;
    EXPECT_EQ(CComQIPtr<IKeldaMemoryNode>(node)->GetItemID(parent, base, &id), S_OK);
    return WStringFromTaskMem(id);
  };
  EXPECT_EQ(itemID(m_root, nullptr, nullptr), L"");
  EXPECT_EQ(itemID(area, nullptr, nullptr), L"Area");
  EXPECT_EQ(itemID(unit, areaPosition, nullptr), L"Area.Unit");
  EXPECT_EQ(itemID(level, unitPosition, nullptr), L"Area.Unit.Level");
  EXPECT_EQ(itemID(level, unitPosition, areaPosition), L"Unit.Level");
  LPWSTR full = nullptr;
  ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(level)->GetFullItemID(unitPosition, &full), S_OK);
  EXPECT_EQ(WStringFromTaskMem(full), L"Area.Unit.Level");
  // The caller owns the positions and has to free them through the address space.
  m_space->FreeBranchPosition(unitPosition);
  m_space->FreeBranchPosition(areaPosition);
}

TEST_F(MemoryBranchTest, RemovedChildrenStayInTheMapButAreGoneForLookupsAndBrowsing) {
  CComPtr<IKeldaMemoryBranch> pump = MakeFolder(L"Pump");
  ASSERT_EQ(m_root->AddBranch(MakeFolder(L"Fan")), S_OK);
  ASSERT_EQ(m_root->AddBranch(pump), S_OK);
  COPCTreePos* atPump = nullptr;
  // The position is taken while the branch is still in place, so that the test can ask it again
  // after the removal.
  ASSERT_EQ(m_root->FindBranchPosition(nullptr, L"Pump", &atPump), S_OK);

  // With 0 as the second argument the branch itself stays visible. Only the call with 1 further
  // down removes it.
  EXPECT_EQ(pump->Invalidate(0, 0), S_OK);
  EXPECT_EQ(Browse<IKeldaMemoryBranch>(m_root), (Strings{L"Fan", L"Pump"}));
  ASSERT_EQ(pump->Invalidate(0, 1), S_OK);

  CComPtr<IKeldaMemoryBranch> found;
  EXPECT_EQ(m_root->GetBranch(L"Pump", &found), E_FAIL);
  COPCTreePos* none = nullptr;
  EXPECT_EQ(m_root->FindBranchPosition(nullptr, L"Pump", &none), OPC_E_NOBUFFERING);
  EXPECT_EQ(Browse<IKeldaMemoryBranch>(m_root), (Strings{L"Fan"}));
  DWORD flags = 0;
  ASSERT_EQ(pump->GetStateFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0x40000001U);
  LONG id = 0;
  ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(pump)->GetId(&id), S_OK);
  EXPECT_EQ(id, -1);
  // The interface shows only the children still present. The cast to the class reaches the map
  // itself, which still has both entries.
  auto* root = dynamic_cast<COPCMemoryBranch*>(m_root.p);
  EXPECT_EQ(root->Children<IKeldaMemoryBranch>().Size(), 2U);

  // A position that was at the child still answers it.
  CComPtr<IKeldaMemoryBranch> atPosition;
  ASSERT_EQ(m_space->GetBranchAtPosition(atPump, &atPosition), S_OK);
  EXPECT_EQ(atPosition, pump);
  m_space->FreeBranchPosition(atPump);

  // Adding the name again replaces the removed entry, and the lookup finds the new branch in any
  // spelling.
  CComPtr<IKeldaMemoryBranch> again = MakeFolder(L"PUMP");
  ASSERT_EQ(m_root->AddBranch(again), S_OK);
  ASSERT_EQ(m_root->GetBranch(L"pump", &found), S_OK);
  EXPECT_EQ(found, again);
}

TEST_F(MemoryBranchTest, InvalidatingTheRootMarksEverythingBelowButLeavesTheRootUsable) {
  CComPtr<IKeldaMemoryBranch> area = MakeFolder(L"Area");
  CComPtr<IKeldaMemoryLeaf> level = MakeLeaf(L"Level");
  ASSERT_EQ(m_root->AddBranch(area), S_OK);
  ASSERT_EQ(area->AddLeaf(level), S_OK);
  ASSERT_EQ(m_root->Invalidate(1, 0), S_OK);
  // Invalidating a second time must change nothing, as the flag values below show.
  ASSERT_EQ(m_root->Invalidate(1, 0), S_OK);

  DWORD flags = 0;
  ASSERT_EQ(level->GetStateFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0xC0000001U);
  ASSERT_EQ(area->GetStateFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0x40000001U);
  ASSERT_EQ(m_root->GetStateFlags(&flags), S_OK);
  // The root is spared the removed mark, so new children can be added and browsed at once.
  EXPECT_EQ(flags & kStateRemoved, 0U);
  ASSERT_EQ(m_root->AddLeaf(MakeLeaf(L"New")), S_OK);
  EXPECT_EQ(Browse<IKeldaMemoryLeaf>(m_root), (Strings{L"New"}));
}

// A leaf that reports the alarm bit as the data items do.
class CAlarmLeaf : public COPCMemoryLightLeaf {
 public:
  // The base sets the flags first and the alarm bit is added afterwards. In the other order the
  // base call could overwrite it.
  STDMETHOD(GetStateFlags)(DWORD* flags) override {
    const HRESULT hr = COPCMemoryLightLeaf::GetStateFlags(flags);
    *flags |= kStateGeneratesAlarms;
    return hr;
  }
};

TEST_F(MemoryBranchTest, BranchFlagsAreGatheredOnceAtTheFirstRequest) {
  CComPtr<IKeldaMemoryBranch> area = MakeFolder(L"Area");
  CComPtr<IKeldaMemoryBranch> unit = MakeFolder(L"Unit");
  ASSERT_EQ(m_root->AddBranch(area), S_OK);
  ASSERT_EQ(m_root->AddBranch(unit), S_OK);
  ASSERT_EQ(unit->AddLeaf(MakeNode<CAlarmLeaf, IKeldaMemoryLeaf>(L"Alarm")), S_OK);

  DWORD flags = 0;
  // The area is asked while it is empty, which fixes its answer from here on.
  ASSERT_EQ(area->GetStateFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0x80000000U);
  ASSERT_EQ(m_root->GetStateFlags(&flags), S_OK);
  // The root's first request comes after the alarm leaf was added two levels below, so the bit
  // 0x10 has come up through the unit.
  EXPECT_EQ(flags, 0x80000010U);

  // The area has already gathered its flags, so this alarm leaf comes too late to change them.
  ASSERT_EQ(area->AddLeaf(MakeNode<CAlarmLeaf, IKeldaMemoryLeaf>(L"Late")), S_OK);
  ASSERT_EQ(area->GetStateFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0x80000000U);
}

TEST_F(MemoryBranchTest, FoldersAreSimulatedWhenTheyOrAFolderAboveSimulate) {
  CComPtr<IKeldaMemoryBranch> port = MakeFolder(L"Port");
  CComPtr<IKeldaMemoryBranch> device = MakeFolder(L"Device");
  ASSERT_EQ(m_root->AddBranch(port), S_OK);
  ASSERT_EQ(port->AddBranch(device), S_OK);
  CComQIPtr<IKeldaMemoryFolder> deviceFolder(device);
  EXPECT_EQ(deviceFolder->IsSimulated(), S_FALSE);
  // Only the upper folder is set. The lower one answers S_OK because the question goes up through
  // its parents.
  dynamic_cast<COPCMemoryFolder*>(port.p)->SetSimulate(1);
  EXPECT_EQ(deviceFolder->IsSimulated(), S_OK);
  LONG simulate = -1;
  // GetSimulate gives the folder's own setting, not the inherited one. Starting at -1 shows that
  // the 0 was really written.
  ASSERT_EQ(deviceFolder->GetSimulate(&simulate), S_OK);
  EXPECT_EQ(simulate, 0);
}

TEST_F(MemoryBranchTest, ChildrenMovedToAReplacementKeepTheirChildrenWhenTheOldBranchGoes) {
  CComPtr<IKeldaMemoryBranch> old = MakeFolder(L"Device");
  CComPtr<IKeldaMemoryBranch> group = MakeFolder(L"Group");
  ASSERT_EQ(m_root->AddBranch(old), S_OK);
  ASSERT_EQ(old->AddBranch(group), S_OK);
  ASSERT_EQ(group->AddLeaf(MakeLeaf(L"Level")), S_OK);

  // What the loaders do when the device's record changed.
  CComPtr<IKeldaMemoryBranch> replacement = MakeFolder(L"Device");
  ASSERT_EQ(dynamic_cast<COPCMemoryBranch*>(replacement.p)->SetChildBranch(L"Group", group), S_OK);
  // The entry in the new map and the link back to the parent are set in two steps. Without this
  // one the group would still point to the old device, which is about to go.
  ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(group)->SetParent(replacement), S_OK);
  ASSERT_EQ(old->Invalidate(0, 1), S_OK);
  // The replacement has the same name, so it pushes the old device out of the root's map and
  // leaves the test with the last reference to it.
  ASSERT_EQ(m_root->AddBranch(replacement), S_OK);
  const DWORD branchesBefore = ObjectCount(kObjectMemoryBranch).Live();
  old.Release();
  // Exactly one branch less shows that the old device was really destroyed and that nothing else
  // went with it.
  EXPECT_EQ(ObjectCount(kObjectMemoryBranch).Live(), branchesBefore - 1);

  EXPECT_EQ(Browse<IKeldaMemoryLeaf>(group), (Strings{L"Level"}));
  CComPtr<IKeldaMemoryBranch> parent;
  ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(group)->GetParent(&parent), S_OK);
  EXPECT_EQ(parent, replacement);
}

TEST_F(MemoryBranchTest, ANodeThatOutlivesItsParentHasNoParent) {
  CComPtr<IKeldaMemoryBranch> area = MakeFolder(L"Area");
  CComPtr<IKeldaMemoryLeaf> level = MakeLeaf(L"Level");
  ASSERT_EQ(area->AddLeaf(level), S_OK);
  // The area was never added to the root, so this drops its last reference and destroys it. The
  // leaf lives on through the test's pointer and must answer null, with S_OK, instead of a stale
  // parent.
  area.Release();
  CComPtr<IKeldaMemoryBranch> parent;
  ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(level)->GetParent(&parent), S_OK);
  EXPECT_EQ(parent, nullptr);
}

TEST_F(MemoryBranchTest, AParentGoingAwayOnAnotherThreadIsNeverHandedOutDead) {
  CComPtr<IKeldaMemoryLeaf> leaf = MakeLeaf(L"Level");
  CComQIPtr<IKeldaMemoryNode> node(leaf);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      CComPtr<IKeldaMemoryBranch> parent;
      EXPECT_EQ(node->GetParent(&parent), S_OK);
      // Null is a valid answer, since the folder may just have gone. When there is a parent,
      // reading its name proves that the reference keeps a living object.
      if (parent) {
        EXPECT_EQ(NameOf(parent.p), L"Area");
      }
    }
  });
  // Each folder dies at the end of its pass while the same leaf moves on to the next one, so the
  // reader keeps meeting parents that are being released.
  for (int i = 0; i < 2000; ++i) {
    CComPtr<IKeldaMemoryBranch> folder = MakeFolder(L"Area");
    EXPECT_EQ(folder->AddLeaf(leaf), S_OK);
  }
  // The flag has to be set before the join, as the reader loops until it sees it.
  done = true;
  reader.join();
}

}  // namespace
}  // namespace quarnel::test
