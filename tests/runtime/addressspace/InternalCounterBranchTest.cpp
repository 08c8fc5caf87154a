// The "__Counters" tree: where each counter item sits and what it is, when the tree exists and
// when browsing may show it.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/addressspace/OPCInternalCounterBranch.h"
#include "runtime/core/util/Counters.h"
#include "tests/runtime/addressspace/MemoryASTestSupport.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

// Tests the tree of counter items that the address space builds when its configuration asks for
// counters. Rebuild replaces the fixture's address space with one initialised under two settings,
// one for creating the tree and one for showing it. The tests then compare the leaves of each
// counter branch with the names that GetCounterName gives for ranges of ids, and check types,
// rights, the hidden flag and what remains after Clear. Since Rebuild swaps the address space and
// its root, pointers into the old one should not be used afterwards.
class InternalCounterBranchTest : public MemoryASTest {
 protected:
  // A new address space, initialised under a configuration with these two settings.
  void Rebuild(DWORD create, DWORD show) {
    // Takes the configuration off the old address space while m_as still points to it; the pointer
    // is replaced below.
    m_as->SetConfiguration(nullptr);
    CComObject<CFakeConfiguration>* configuration = nullptr;
    ASSERT_EQ(CComObject<CFakeConfiguration>::CreateInstance(&configuration), S_OK);
    m_configuration = configuration;
    configuration->createCounters = create;
    configuration->showCounters = show;
    ASSERT_EQ(CComObject<CReportingMemoryAS>::CreateInstance(&m_as), S_OK);
    // CreateInstance counts no reference, so this assignment is what keeps the new address space
    // alive, and it lets go of the old one.
    m_hold = static_cast<IKeldaMemoryAS*>(m_as);
    ASSERT_EQ(m_as->SetConfiguration(configuration), S_OK);
    ASSERT_EQ(m_as->Initialize(), S_OK);
    CComPtr<IKeldaMemoryRoot> root;
    ASSERT_EQ(m_as->GetRoot(&root), S_OK);
    m_root = CComQIPtr<IKeldaMemoryBranch>(root);
  }
  void TearDown() override {
    // The pointer is null if creating the address space failed in Rebuild.
    if (m_as != nullptr) m_as->SetConfiguration(nullptr);
  }

  // A branch that is not found is reported here and comes back as null, so callers check the
  // pointer before using it.
  CComPtr<IKeldaMemoryBranch> Branch(LPCWSTR itemID) {
    CComPtr<IKeldaMemoryBranch> branch;
    EXPECT_EQ(m_as->FindBranch(itemID, &branch), S_OK) << itemID;
    return branch;
  }

  // The names of the leaves of a branch, in the branch's order.
  static std::set<std::wstring> LeafNames(IKeldaMemoryBranch* branch) {
    std::set<std::wstring> names;
    // The children are walked on the C++ object behind the interface. Null asks for the first
    // child, and the key of the last one leads to the next.
    auto* node = dynamic_cast<COPCMemoryBranch*>(CComQIPtr<ICPPObject>(branch)->GetObject());
    for (const auto* entry = node->NextChild<IKeldaMemoryLeaf>(nullptr); entry != nullptr;
         entry = node->NextChild<IKeldaMemoryLeaf>(&entry->key))
      names.insert(entry->key.ToWide());
    return names;
  }

  // Both ends of a range belong to it: {44, 156} gives 113 names.
  static std::set<std::wstring> CounterNames(std::vector<std::pair<DWORD, DWORD>> ranges) {
    std::set<std::wstring> names;
    for (const auto& [first, last] : ranges)
      for (DWORD id = first; id <= last; ++id) names.insert(GetCounterName(id));
    return names;
  }

  CComPtr<IKeldaConfiguration> m_configuration;
};

TEST_F(InternalCounterBranchTest, EveryCounterIsAnItemOfItsBranch) {
  Rebuild(1, 1);
  // The ranges cover the ids 0 to 234 with no gap or overlap, so each counter is expected in
  // exactly one branch.
  const std::vector<std::pair<LPCWSTR, std::vector<std::pair<DWORD, DWORD>>>> branches = {
      {L"__Counters", {{233, 234}}},
      {L"__Counters.OPC_AE_calls", {{0, 43}}},
      {L"__Counters.OPC_DA_calls", {{44, 156}}},
      {L"__Counters.Performance_counters", {{157, 157}}},
      {L"__Counters.Internal_counters", {{158, 190}}},
      {L"__Counters.CPP_object_counters", {{191, 232}}},
  };
  size_t total = 0;
  for (const auto& [itemID, ranges] : branches) {
    CComPtr<IKeldaMemoryBranch> branch = Branch(itemID);
    ASSERT_NE(branch, nullptr);
    const auto names = LeafNames(branch);
    EXPECT_EQ(names, CounterNames(ranges)) << itemID;
    total += names.size();
  }
  // The sum is 2 + 44 + 113 + 1 + 33 + 42. Two counters of the same name in one branch would merge
  // in the set and make it smaller.
  EXPECT_EQ(total, 235u);

  // Full item IDs as a client writes them, the two names that end with "_" among them.
  const std::vector<std::pair<LPCWSTR, std::pair<VARTYPE, LONG>>> items = {
      {L"__Counters._ClearCounters", {VT_UI4, 2}},
      {L"__Counters._CountersClearedDateTime", {VT_DATE, 1}},
      {L"__Counters.OPC_AE_calls.OPCEventServer_IConnectionPointContainer_", {VT_UI4, 1}},
      {L"__Counters.OPC_AE_calls.OPCEventServer_IOPCShutdown_", {VT_UI4, 1}},
      {L"__Counters.OPC_DA_calls.OPCServer_IOPCServer_AddGroup", {VT_UI4, 1}},
      {L"__Counters.OPC_DA_calls.OPCEnumAccessPath_IEnumString_Clone", {VT_UI4, 1}},
      {L"__Counters.Performance_counters.Performance_OPCGroup_IOPCDataCallback_OnDataChange_CPCount", {VT_UI4, 1}},
      {L"__Counters.Internal_counters.ItemAdd(Total)", {VT_UI4, 1}},
      {L"__Counters.CPP_object_counters.COPCScanner(Total)", {VT_UI4, 1}},
      {L"__Counters.CPP_object_counters.COPCEventSubscription", {VT_UI4, 1}},
  };
  for (const auto& [itemID, expected] : items) {
    std::wstring canonical;
    EXPECT_EQ(Resolve(itemID, &canonical), S_OK) << itemID;
    EXPECT_EQ(canonical, itemID);
    CComPtr<IKeldaMemoryLeaf> leaf;
    ASSERT_EQ(m_as->FindLeaf(itemID, &leaf), S_OK) << itemID;
    VARTYPE canonicalType = VT_EMPTY, deviceType = VT_EMPTY;
    LONG rights = 0;
    EXPECT_EQ(leaf->GetDataType(FALSE, &canonicalType), S_OK);
    EXPECT_EQ(leaf->GetDataType(TRUE, &deviceType), S_OK);
    EXPECT_EQ(leaf->GetAccessRights(&rights), S_OK);
    EXPECT_EQ(canonicalType, expected.first) << itemID;
    // A counter item has one type: canonical and device type are the same.
    EXPECT_EQ(deviceType, expected.first) << itemID;
    EXPECT_EQ(rights, expected.second) << itemID;
  }
}

TEST_F(InternalCounterBranchTest, NoTreeUnlessCountersAreCreated) {
  EXPECT_EQ(Resolve(L"__Counters._ClearCounters"), OPC_E_UNKNOWNITEMID);  // no configuration at all
  Rebuild(0, 1);
  EXPECT_EQ(Resolve(L"__Counters._ClearCounters"), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(Resolve(L"__Counters.OPC_DA_calls.OPCServer_IOPCServer_AddGroup"), OPC_E_UNKNOWNITEMID);
  // Any value but zero creates the tree, here 7, and hiding it does not stop its items from
  // resolving.
  Rebuild(7, 0);
  EXPECT_EQ(Resolve(L"__Counters._ClearCounters"), S_OK);
}

TEST_F(InternalCounterBranchTest, ShowSettingDecidesTheHiddenBitOfEveryCounterBranch) {
  const std::vector<LPCWSTR> branches = {
      L"__Counters",           L"__Counters.OPC_AE_calls",        L"__Counters.OPC_DA_calls",
      L"__Counters.Performance_counters", L"__Counters.Internal_counters", L"__Counters.CPP_object_counters"};
  // Zero hides the branches; 5 is there to show that other values count as 1 does.
  for (const DWORD show : {0u, 1u, 5u}) {
    Rebuild(1, show);
    for (LPCWSTR itemID : branches) {
      CComPtr<IKeldaMemoryBranch> branch = Branch(itemID);
      ASSERT_NE(branch, nullptr);
      DWORD flags = 0;
      EXPECT_EQ(branch->GetStateFlags(&flags), S_OK);
      // Only the hidden bit is compared, so other state flags may be set without failing the test.
      EXPECT_EQ(flags & kStateHidden, show == 0 ? kStateHidden : 0u) << itemID << " show " << show;
    }
    // Hidden or not, the items are reached by their item IDs.
    EXPECT_EQ(Resolve(L"__Counters.CPP_object_counters.COPCTag"), S_OK);
  }
}

TEST_F(InternalCounterBranchTest, ClearingTheTreeLeavesTheCounters) {
  Rebuild(1, 1);
  // An ordinary item beside the counters proves that Clear did remove something.
  Leaf(Folder(nullptr, L"Plant"), L"Level");
  EXPECT_EQ(m_as->Clear(), S_OK);
  EXPECT_EQ(Resolve(L"Plant.Level"), OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(Resolve(L"__Counters.Internal_counters.TagCacheUpdates"), S_OK);
  EXPECT_EQ(Resolve(L"__Counters._CountersClearedDateTime"), S_OK);
  // All 44 items, ids 0 to 43, are still there, not just the branch that held them.
  EXPECT_EQ(LeafNames(Branch(L"__Counters.OPC_AE_calls")).size(), 44u);
}

}  // namespace
}  // namespace quarnel::test
