// The item-ID enumerator: branch, leaf and flat listings with their filters, lazily walked and
// replayed from what it produced.
#include "runtime/addressspace/OPCEnumItemID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/util/CreateComObject.h"
#include "tests/runtime/addressspace/BrowseTestSupport.h"

namespace quarnel::test {
namespace {

// Tests the enumerator that lists names below a start branch as branches, as leaves or as a flat
// list of full item IDs. Enumerator configures one on the plant of the base fixture, Names drains
// it through IEnumString, and List does both in one step. Whether items also appear as branches
// holding their properties depends on a setting of the address space, which the tests switch as
// they need. The later tests cover replay after Reset, a start branch that has been removed, and
// the values the setters refuse.
class EnumItemIDTest : public PlantTest {
 protected:
  // An enumerator set up the way the server does it.
  CComPtr<IKeldaEnumItemID> Enumerator(LPCWSTR start, DWORD type, LPCWSTR criteria = L"", VARTYPE dataType = VT_EMPTY,
                                       DWORD rights = 0) {
    CComPtr<IKeldaEnumItemID> enumerator;
    EXPECT_EQ(CreateComObject<COPCEnumItemID>(&enumerator.p), S_OK);
    EXPECT_EQ(enumerator->SetComponent(nullptr), S_OK);
    // The address space is set before the start position, which is a position inside it.
    EXPECT_EQ(enumerator->SetAddressSpace(m_as), S_OK);
    EXPECT_EQ(enumerator->SetStartPosition(BranchAt(start)), S_OK);
    EXPECT_EQ(enumerator->SetBrowseFilterType(type), S_OK);
    EXPECT_EQ(enumerator->SetFilterCriteria(criteria), S_OK);
    EXPECT_EQ(enumerator->SetDataTypeFilter(dataType), S_OK);
    EXPECT_EQ(enumerator->SetAccessRightsFilter(rights), S_OK);
    // The enumerator keeps its own positions: the caller's may go at once.
    FreePaths();
    return enumerator;
  }

  // Every name, asked three at a time.
  static std::vector<std::wstring> Names(IUnknown* enumerator) {
    CComQIPtr<IEnumString> strings(enumerator);
    std::vector<std::wstring> names;
    for (;;) {
      LPOLESTR batch[3] = {};
      // The odd start value exposes a Next that leaves the count unwritten.
      ULONG fetched = 99;
      const HRESULT hr = strings->Next(3, batch, &fetched);
      // The names are taken before the result is looked at, since the last batch can be partly
      // filled. Five names arrive as three with S_OK and two with S_FALSE.
      for (ULONG i = 0; i < fetched; ++i) {
        names.emplace_back(batch[i]);
        CoTaskMemFree(batch[i]);
      }
      // A result other than S_FALSE fails the test but still ends the loop, so a broken enumerator
      // cannot keep it running.
      if (hr != S_OK) {
        EXPECT_EQ(hr, S_FALSE);
        return names;
      }
    }
  }

  std::vector<std::wstring> List(LPCWSTR start, DWORD type, LPCWSTR criteria = L"", VARTYPE dataType = VT_EMPTY,
                                 DWORD rights = 0) {
    return Names(Enumerator(start, type, criteria, dataType, rights));
  }
};

using NameList = std::vector<std::wstring>;

TEST_F(EnumItemIDTest, BranchListingShowsItemsAsBranchesOnlyWithPropertyNodes) {
  // Level, Status and Text are items. They follow the real branches because each can be opened as
  // a branch of its properties.
  EXPECT_EQ(List(L"Port1.Device1", OPC_BRANCH), (NameList{L"Sub1", L"Sub2", L"Level", L"Status", L"Text"}));
  // Plain criteria never filter branches; hidden branches are never listed.
  EXPECT_EQ(List(L"Port1", OPC_BRANCH, L"Nothing*"), (NameList{L"Device1", L"Device2", L"Device3", L"Pump"}));
  ASSERT_EQ(m_as->SetShowPropertyNodes(FALSE), S_OK);
  EXPECT_EQ(List(L"Port1.Device1", OPC_BRANCH), (NameList{L"Sub1", L"Sub2"}));
}

TEST_F(EnumItemIDTest, LeafListingOfAnItemNamesItsPropertiesInIdOrder) {
  EXPECT_EQ(List(L"Port1.Device1", OPC_LEAF), (NameList{L"Level", L"Status", L"Text"}));
  // The start position here is an item, not a branch of the tree, and its properties play the part
  // of the leaves.
  const NameList properties = List(L"Port1.Device1.Text", OPC_LEAF);
  EXPECT_EQ(properties, (NameList{L"DataType", L"Value", L"Quality", L"Timestamp", L"AccessRights", L"ScanRate",
                               L"ItemEUType", L"ItemEUInfo", L"EUUnits", L"ItemID", L"Name", L"UsageCnt",
                               L"DataTypeStr", L"DataExpired"}));
}

TEST_F(EnumItemIDTest, FlatListingWalksTheSubtreeDepthFirstWithFullItemIDs) {
  ASSERT_EQ(m_as->SetShowPropertyNodes(FALSE), S_OK);
  // The leaves of a branch come before its sub-branches, which is why Port1.Pump precedes
  // everything in Device1.
  EXPECT_EQ(List(L"", OPC_FLAT), (NameList{L"Port1.Pump", L"Port1.Device1.Level", L"Port1.Device1.Status",
                                        L"Port1.Device1.Text", L"Port1.Device1.Sub1.Deep"}));
  // The listed ID still begins at the root, although the walk starts at Port1.
  EXPECT_EQ(List(L"Port1", OPC_FLAT, L"*Level*"), NameList{L"Port1.Device1.Level"});

  ASSERT_EQ(m_as->SetShowPropertyNodes(TRUE), S_OK);
  const NameList withProperties = List(L"Port1", OPC_FLAT, L"*Level*");
  EXPECT_EQ(withProperties.front(), L"Port1.Device1.Level");
  EXPECT_EQ(withProperties.size(), 21U);  // the item and its 20 properties
  // The last part of this ID has no "Level" in it; the full item ID does.
  EXPECT_NE(std::find(withProperties.begin(), withProperties.end(), L"Port1.Device1.Level.HighEU"),
            withProperties.end());
  // Patterns are case-sensitive, unlike the comparison of names when an item ID is resolved.
  EXPECT_TRUE(List(L"Port1", OPC_FLAT, L"*level*").empty());
}

TEST_F(EnumItemIDTest, AlarmCriteriaSelectAlarmElementsByFullItemID) {
  ASSERT_EQ(m_as->SetShowPropertyNodes(FALSE), S_OK);
  // The prefix switches to alarm elements and the rest is the pattern. Of the five items in the
  // plant only Level is selected.
  EXPECT_EQ(List(L"", OPC_FLAT, L"$$ALARM:*"), NameList{L"Port1.Device1.Level"});
  EXPECT_EQ(List(L"", OPC_FLAT, L"$$ALARM:Port1.*"), NameList{L"Port1.Device1.Level"});
  // The rest of the criteria is matched against the full item ID, not the name.
  EXPECT_TRUE(List(L"", OPC_FLAT, L"$$ALARM:Level").empty());
  // Unlike plain criteria, alarm criteria do filter branches: of the four entries below Port1 only
  // Device1 remains.
  EXPECT_EQ(List(L"Port1", OPC_BRANCH, L"$$ALARM:*"), NameList{L"Device1"});
  EXPECT_EQ(List(L"Port1", OPC_BRANCH, L"$$ALARM:Port1.Device1"), NameList{L"Device1"});
  EXPECT_TRUE(List(L"Port1", OPC_BRANCH, L"$$ALARM:Device1").empty());
  // Only the exact prefix counts: anything else is a plain pattern.
  EXPECT_TRUE(List(L"", OPC_FLAT, L"$$alarm:*").empty());
}

TEST_F(EnumItemIDTest, TypeAndRightsFiltersSelectLeaves) {
  EXPECT_EQ(List(L"Port1.Device1", OPC_LEAF, L"", VT_R8), NameList{L"Level"});
  // The type must match exactly. A VT_R8 item is not offered for VT_R4, although the value could
  // be converted.
  EXPECT_TRUE(List(L"Port1.Device1", OPC_LEAF, L"", VT_R4).empty());
  // An item needs all the rights asked for. Status drops out here but is listed when only reading
  // is asked, and Level and Text pass both times.
  EXPECT_EQ(List(L"Port1.Device1", OPC_LEAF, L"", VT_EMPTY, OPC_READABLE | OPC_WRITEABLE), (NameList{L"Level", L"Text"}));
  EXPECT_EQ(List(L"Port1.Device1", OPC_LEAF, L"", VT_EMPTY, OPC_READABLE), (NameList{L"Level", L"Status", L"Text"}));
}

TEST_F(EnumItemIDTest, ResetReplaysTheFirstWalkAndACloneWalksAgain) {
  CComPtr<IKeldaEnumItemID> enumerator = Enumerator(L"Port1", OPC_BRANCH);
  CComQIPtr<IEnumString> strings(enumerator);
  ASSERT_EQ(strings->Skip(1), S_OK);
  LPOLESTR name = nullptr;
  ASSERT_EQ(strings->Next(1, &name, nullptr), S_OK);
  EXPECT_STREQ(name, L"Device2");
  CoTaskMemFree(name);
  // Only Device3 and Pump are left, so the skip falls short and runs to the end. The first walk is
  // now complete, and Reset has the whole list to replay.
  EXPECT_EQ(strings->Skip(10), S_FALSE);
  EXPECT_EQ(strings->Next(1, &name, nullptr), S_FALSE);

  CComPtr<IKeldaMemoryBranch> port;
  ASSERT_EQ(m_root->GetBranch(L"Port1", &port), S_OK);
  // Added after the walk has ended: the replay must not show it, while the clone, which reads the
  // tree afresh, must.
  Folder(port, L"Device4");
  ASSERT_EQ(strings->Reset(), S_OK);
  EXPECT_EQ(Names(strings), (NameList{L"Device1", L"Device2", L"Device3", L"Pump"}));

  CComPtr<IEnumString> clone;
  ASSERT_EQ(strings->Clone(&clone), S_OK);
  EXPECT_EQ(Names(clone), (NameList{L"Device1", L"Device2", L"Device3", L"Device4", L"Pump"}));
  ULONG fetched = 5;
  // Without a buffer the call is refused, and the count is still set to zero so that a caller does
  // not read names that are not there.
  EXPECT_EQ(clone->Next(1, nullptr, &fetched), E_INVALIDARG);
  EXPECT_EQ(fetched, 0U);
}

TEST_F(EnumItemIDTest, AStartBranchRemovedMeanwhileIsRefusedInsteadOfListingWhatItHeld) {
  CComPtr<IKeldaEnumItemID> enumerator;
  ASSERT_EQ(CreateComObject<COPCEnumItemID>(&enumerator.p), S_OK);
  ASSERT_EQ(enumerator->SetAddressSpace(m_as), S_OK);
  // The position is taken while Port1 still exists, so the refusal below comes from
  // SetStartPosition and not from finding the branch.
  COPCBranchPos* port = BranchAt(L"Port1");
  CComPtr<IKeldaMemoryBranch> node;
  ASSERT_EQ(m_root->GetBranch(L"Port1", &node), S_OK);
  ASSERT_EQ(node->Invalidate(0, 1), S_OK);  // its devices are not marked, yet gone with it
  EXPECT_EQ(enumerator->SetStartPosition(port), OPC_E_UNKNOWNITEMID);
}

// An address space without hierarchy.
class CFlatMemoryAS : public CReportingMemoryAS {
 public:
  HRESULT GetOrganization(OPCNAMESPACETYPE* organization) override {
    *organization = OPC_NS_FLAT;
    return S_OK;
  }
};

TEST_F(EnumItemIDTest, SettersRefuseWhatTheyCannotKeep) {
  CComPtr<IKeldaEnumItemID> enumerator;
  ASSERT_EQ(CreateComObject<COPCEnumItemID>(&enumerator.p), S_OK);
  // The valid types are OPC_BRANCH, OPC_LEAF and OPC_FLAT, 1 to 3, so 4 is the first value beyond
  // them.
  EXPECT_EQ(enumerator->SetBrowseFilterType(4), E_INVALIDARG);
  // One character over the limit is refused, and exactly the limit is accepted below.
  EXPECT_EQ(enumerator->SetFilterCriteria(std::wstring(COPCEnumItemID::kMaxCriteriaLength + 1, L'*').c_str()),
            E_INVALIDARG);
  EXPECT_EQ(enumerator->SetFilterCriteria(std::wstring(COPCEnumItemID::kMaxCriteriaLength, L'*').c_str()), S_OK);
  ASSERT_EQ(enumerator->SetFilterCriteria(L""), S_OK);

  CComObject<CFlatMemoryAS>* flat = nullptr;
  ASSERT_EQ(CComObject<CFlatMemoryAS>::CreateInstance(&flat), S_OK);
  CComPtr<IKeldaAddressSpace> hold(flat);
  ASSERT_EQ(flat->Initialize(), S_OK);
  ASSERT_EQ(enumerator->SetAddressSpace(flat), S_OK);
  CComPtr<IKeldaMemoryRoot> root;
  ASSERT_EQ(flat->GetRoot(&root), S_OK);
  CComQIPtr<IKeldaMemoryBranch> rootBranch(root);
  ASSERT_EQ(rootBranch->AddLeaf(MakeLeaf(L"A")), S_OK);
  // The branch is there to be left out: the listing below asks for branches and still gets only
  // the leaf.
  ASSERT_EQ(rootBranch->AddBranch(MakeFolder(L"F")), S_OK);
  // Every filter type lists leaves in a flat namespace.
  ASSERT_EQ(enumerator->SetBrowseFilterType(OPC_BRANCH), S_OK);
  EXPECT_EQ(Names(enumerator), NameList{L"A"});
  enumerator.Release();
  hold.Release();
}

}  // namespace
}  // namespace quarnel::test
