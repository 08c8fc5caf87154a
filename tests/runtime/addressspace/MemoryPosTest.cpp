/*
 * Checks positions, the cursors used to walk a branch's children, while trees are linked, changed
 * or released around them. First, Find, Next and Clone each hand out a position that the caller
 * frees through the address space, and running past the last child gives OPC_E_NOBUFFERING. A
 * folder linked to a class branch lists its own children first and then those of the class branch.
 * The fixture compares the number of live positions before and after each test, so a position that
 * is not freed fails it.
 */
#include "runtime/addressspace/OPCMemoryPos.h"

#include <thread>

#include "tests/runtime/addressspace/TreeTestSupport.h"

namespace quarnel::test {
namespace {

using Strings = std::vector<std::wstring>;

class MemoryPosTest : public TreeTest {
 protected:
  // Takes the counts as a baseline instead of expecting zero, so only positions the test itself
  // leaves behind matter.
  void SetUp() override {
    TreeTest::SetUp();
    m_branchesBefore = COPCMemoryBranchPos::Count().Live();
    m_leavesBefore = COPCMemoryLeafPos::Count().Live();
  }
  // The counts are compared before the base class tears down, so a test body must have freed all
  // its positions by its end, including the one from MakeLinkedDevice().
  void TearDown() override {
    EXPECT_EQ(COPCMemoryBranchPos::Count().Live(), m_branchesBefore);
    EXPECT_EQ(COPCMemoryLeafPos::Count().Live(), m_leavesBefore);
    TreeTest::TearDown();
  }

  // A folder "Device" below the root with own children a and c, linked to a class branch with
  // children a, b and d (of both kinds).
  void MakeLinkedDevice() {
    m_device = MakeFolder(L"Device");
    ASSERT_EQ(m_root->AddBranchAt(nullptr, m_device, &m_devicePosition), S_OK);
    m_classBranch = MakeClassBranch(L"Template");
    // The class branch is not added below the root, so it is given its address space explicitly.
    ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(m_classBranch)->SetAddressSpace(m_space), S_OK);
    // Names go in out of order, here and in the next loop, so that a sorted walk cannot come from
    // the order of insertion. Each name is used for a folder and a leaf alike, as the two kinds
    // are kept apart.
    for (LPCWSTR name : {L"c", L"a"}) {
      ASSERT_EQ(m_device->AddBranch(MakeFolder(name)), S_OK);
      ASSERT_EQ(m_device->AddLeaf(MakeLeaf(name)), S_OK);
    }
    for (LPCWSTR name : {L"d", L"b", L"a"}) {
      ASSERT_EQ(m_classBranch->AddBranch(MakeFolder(name)), S_OK);
      ASSERT_EQ(m_classBranch->AddLeaf(MakeLeaf(name)), S_OK);
    }
    ASSERT_EQ(m_device->SetClassBranch(CComQIPtr<IKeldaClassBranch>(m_classBranch)), S_OK);
  }
  void FreeDevicePosition() { m_space->FreeBranchPosition(m_devicePosition); }

  DWORD m_branchesBefore = 0;
  DWORD m_leavesBefore = 0;
  CComPtr<IKeldaMemoryBranch> m_device;
  CComPtr<IKeldaMemoryBranch> m_classBranch;
  COPCTreePos* m_devicePosition = nullptr;
};

TEST_F(MemoryPosTest, FirstPositionOfAnEmptyBranchWithoutClassBranchIsTheEnd) {
  // A junk pointer that is never dereferenced: finding null afterwards proves that the failed call
  // reset it.
  COPCTreePos* position = reinterpret_cast<COPCTreePos*>(1);
  EXPECT_EQ(m_root->FirstBranchPosition(nullptr, &position), OPC_E_NOBUFFERING);
  EXPECT_EQ(position, nullptr);
  EXPECT_EQ(m_root->FirstLeafPosition(nullptr, &position), OPC_E_NOBUFFERING);
  EXPECT_EQ(m_root->FindLeafPosition(nullptr, L"x", &position), OPC_E_NOBUFFERING);
}

// The walk gives a, c from the folder and then a, b, d from the class branch. Each group is sorted
// by itself, and the shared name a appears twice.
TEST_F(MemoryPosTest, PositionsGoOnIntoTheClassBranchChildrenUnderTheFolder) {
  MakeLinkedDevice();
  EXPECT_EQ(Browse<IKeldaMemoryBranch>(m_device, m_devicePosition), (Strings{L"a", L"c", L"a", L"b", L"d"}));
  EXPECT_EQ(Browse<IKeldaMemoryLeaf>(m_device, m_devicePosition), (Strings{L"a", L"c", L"a", L"b", L"d"}));

  // Item IDs of all five lie under the folder's.
  Strings itemIDs;
  COPCTreePos* position = nullptr;
  HRESULT hr = m_device->FirstLeafPosition(m_devicePosition, &position);
  while (SUCCEEDED(hr)) {
    CComPtr<IKeldaMemoryLeaf> leaf;
    ASSERT_EQ(m_space->GetLeafAtPosition(position, &leaf), S_OK);
    LPWSTR id = nullptr;
    // The ID is built from the position's parent, which is how b and d, children of the class
    // branch, come out as Device.b and Device.d.
    ASSERT_EQ(CComQIPtr<IKeldaMemoryNode>(leaf)->GetFullItemID(position->ParentPosition(), &id), S_OK);
    itemIDs.push_back(WStringFromTaskMem(id));
    COPCTreePos* next = nullptr;
    // The step needs the current position, so that one is freed only afterwards. At the end hr is
    // a failure and the loop stops with no position left to free.
    hr = m_space->NextLeafPosition(position, &next);
    m_space->FreeLeafPosition(position);
    position = next;
  }
  // Makes sure that the loop ended at the last child and not through some other failure.
  EXPECT_EQ(hr, OPC_E_NOBUFFERING);
  EXPECT_EQ(itemIDs, (Strings{L"Device.a", L"Device.c", L"Device.a", L"Device.b", L"Device.d"}));

  // A name of both finds the folder's own child; a name of the class branch only finds that one.
  CComPtr<IKeldaMemoryBranch> own;
  ASSERT_EQ(m_device->GetBranch(L"a", &own), S_OK);
  ASSERT_EQ(m_device->FindBranchPosition(m_devicePosition, L"a", &position), S_OK);
  CComPtr<IKeldaMemoryBranch> found;
  ASSERT_EQ(m_space->GetBranchAtPosition(position, &found), S_OK);
  // Compares the objects, since the child of the class branch has the same name.
  EXPECT_EQ(found, own);
  m_space->FreeBranchPosition(position);
  ASSERT_EQ(m_device->FindBranchPosition(m_devicePosition, L"b", &position), S_OK);
  m_space->FreeBranchPosition(position);
  EXPECT_EQ(m_device->FindBranchPosition(m_devicePosition, L"x", &position), OPC_E_NOBUFFERING);
  FreeDevicePosition();
}

TEST_F(MemoryPosTest, NextAndCloneLeaveTheGivenPositionValid) {
  MakeLinkedDevice();
  COPCTreePos* first = nullptr;
  ASSERT_EQ(m_device->FirstBranchPosition(m_devicePosition, &first), S_OK);
  // Steps into the class branch's children and clones positions there.
  COPCTreePos* positions[5] = {first};
  // Each step makes a new position from the previous one, which stays allocated; the array ends up
  // holding all five, with first at index 0.
  for (int i = 1; i < 5; ++i) ASSERT_EQ(m_space->NextBranchPosition(positions[i - 1], &positions[i]), S_OK);
  COPCTreePos* clone = nullptr;
  // Index 3 is b, which only the class branch has, so the clone must carry over that the walk has
  // moved on there.
  ASSERT_EQ(m_space->CloneBranchPosition(positions[3], &clone), S_OK);
  COPCTreePos* end = nullptr;
  EXPECT_EQ(m_space->NextBranchPosition(positions[4], &end), OPC_E_NOBUFFERING);
  EXPECT_EQ(end, nullptr);

  const wchar_t* expected[] = {L"a", L"c", L"a", L"b", L"d"};
  // Names are read only after all stepping and cloning, so a position moved by a later call would
  // show the wrong one.
  for (int i = 0; i < 5; ++i) {
    CComPtr<IKeldaMemoryBranch> node;
    ASSERT_EQ(m_space->GetBranchAtPosition(positions[i], &node), S_OK);
    EXPECT_EQ(NameOf(node.p), expected[i]);
  }
  CComPtr<IKeldaMemoryBranch> cloned;
  ASSERT_EQ(m_space->GetBranchAtPosition(clone, &cloned), S_OK);
  EXPECT_EQ(NameOf(cloned.p), L"b");
  EXPECT_EQ(m_space->CloneBranchPosition(nullptr, &end), S_OK);
  EXPECT_EQ(end, nullptr);

  for (COPCTreePos* position : positions) m_space->FreeBranchPosition(position);
  m_space->FreeBranchPosition(clone);
  FreeDevicePosition();
}

TEST_F(MemoryPosTest, SteppingSkipsChildrenRemovedMeanwhile) {
  for (LPCWSTR name : {L"a", L"b", L"c"}) ASSERT_EQ(m_root->AddLeaf(MakeLeaf(name)), S_OK);
  COPCTreePos* atA = nullptr;
  ASSERT_EQ(m_root->FirstLeafPosition(nullptr, &atA), S_OK);
  CComPtr<IKeldaMemoryLeaf> b;
  ASSERT_EQ(m_root->GetLeaf(L"b", &b), S_OK);
  // The position at a was made while b was still there; the step must look at the present children
  // and land on c.
  ASSERT_EQ(b->Invalidate(0, 0), S_OK);
  COPCTreePos* next = nullptr;
  ASSERT_EQ(m_space->NextLeafPosition(atA, &next), S_OK);
  CComPtr<IKeldaMemoryLeaf> leaf;
  ASSERT_EQ(m_space->GetLeafAtPosition(next, &leaf), S_OK);
  EXPECT_EQ(NameOf(leaf.p), L"c");
  m_space->FreeLeafPosition(next);
  m_space->FreeLeafPosition(atA);
}

// The new Area has no leaves, so y can only come from the old branch, which the position has to
// keep alive by itself.
TEST_F(MemoryPosTest, APositionKeepsItsBranchWhenTheTreeLetsItGo) {
  CComPtr<IKeldaMemoryBranch> area = MakeFolder(L"Area");
  ASSERT_EQ(m_root->AddBranch(area), S_OK);
  for (LPCWSTR name : {L"x", L"y"}) ASSERT_EQ(area->AddLeaf(MakeLeaf(name)), S_OK);
  COPCTreePos* position = nullptr;
  ASSERT_EQ(area->FirstLeafPosition(nullptr, &position), S_OK);
  // A reload replaces the branch and nothing else holds the old one.
  ASSERT_EQ(m_root->AddBranch(MakeFolder(L"Area")), S_OK);
  area.Release();

  COPCTreePos* next = nullptr;
  ASSERT_EQ(m_space->NextLeafPosition(position, &next), S_OK);
  CComPtr<IKeldaMemoryLeaf> leaf;
  ASSERT_EQ(m_space->GetLeafAtPosition(next, &leaf), S_OK);
  EXPECT_EQ(NameOf(leaf.p), L"y");
  m_space->FreeLeafPosition(next);
  m_space->FreeLeafPosition(position);
}

// A position found at a child answers whatever the tree holds under its name now, and its clone
// too: the replaced child is released meanwhile (a stale answer would read a freed node).
TEST_F(MemoryPosTest, APositionAnswersTheChildItsNameHoldsNow) {
  ASSERT_EQ(m_root->AddLeaf(MakeLeaf(L"x")), S_OK);
  COPCTreePos* position = nullptr;
  ASSERT_EQ(m_root->FindLeafPosition(nullptr, L"x", &position), S_OK);
  const auto leafAt = [&](COPCTreePos* at) {
    CComPtr<IKeldaMemoryLeaf> leaf;
    const HRESULT hr = m_space->GetLeafAtPosition(at, &leaf);
    // Ties result and pointer together: S_OK comes with a leaf and E_FAIL with null, so the checks
    // below need to compare only the leaf.
    EXPECT_EQ(hr, leaf ? S_OK : E_FAIL);
    return leaf;
  };
  CComPtr<IKeldaMemoryLeaf> replacement = MakeLeaf(L"x");
  ASSERT_EQ(m_root->AddLeaf(replacement), S_OK);
  EXPECT_EQ(leafAt(position), replacement);
  COPCTreePos* clone = nullptr;
  ASSERT_EQ(m_space->CloneLeafPosition(position, &clone), S_OK);
  EXPECT_EQ(leafAt(clone), replacement);
  // Drops the test's own reference so that RemoveAll() takes away the last one known here; both
  // positions must then find nothing under x.
  replacement.Release();
  ASSERT_EQ(m_root->RemoveAll(), S_OK);
  EXPECT_EQ(leafAt(position), nullptr);
  EXPECT_EQ(leafAt(clone), nullptr);
  m_space->FreeLeafPosition(clone);
  m_space->FreeLeafPosition(position);
}

TEST_F(MemoryPosTest, BrowsingWhileTheTreeChangesOnOtherThreads) {
  CComPtr<IKeldaMemoryBranch> area = MakeFolder(L"Area");
  ASSERT_EQ(m_root->AddBranch(area), S_OK);
  constexpr int kNames = 200;
  // Wraps at 200 names, so each writer's 2000 rounds add every name ten times and keep replacing
  // leaves, their own and the other writer's, while the other threads read.
  auto nameOf = [](int i) { return L"Item" + std::to_wstring(i % kNames); };
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 2; ++writer) {
    threads.emplace_back([&, writer] {
      for (int i = 0; i < 2000; ++i) {
        CComPtr<IKeldaMemoryLeaf> leaf = MakeLeaf(nameOf(i + writer).c_str());
        EXPECT_EQ(area->AddLeaf(leaf), S_OK);
        if (i % 7 == 0) {
          EXPECT_EQ(leaf->Invalidate(0, 1), S_OK);
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      const Strings names = Browse<IKeldaMemoryLeaf>(area);
      // Which names a walk sees depends on timing, so only their order can be checked.
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
      DWORD flags = 0;
      EXPECT_EQ(area->GetStateFlags(&flags), S_OK);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 4000; ++i) {
      CComPtr<IKeldaMemoryLeaf> leaf;
      const HRESULT hr = area->GetLeaf(nameOf(i).c_str(), &leaf);
      // Both results are right: the name may not have been added yet or may just have been
      // invalidated.
      EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
      if (i % 500 == 0) {
        EXPECT_EQ(m_root->Invalidate(1, 0), S_OK);
      }
    }
  });
  // The threads use area and the other locals by reference, so all must finish before the test
  // returns.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace quarnel::test
