// Browsing the address space: positions (items entered as branches, properties as leaves) and the
// paged Browse with its continuation points and filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/addressspace/OPCEnumItemID.h"
#include "runtime/core/util/CreateComObject.h"
#include "tests/runtime/addressspace/BrowseTestSupport.h"

namespace quarnel::test {
namespace {

// Checks paged browsing and the position calls of one address space against the small plant the
// fixture builds. BrowsePage makes the plain Browse calls, copies the answer into Page and Element
// values and frees the COM memory, so that tests compare ordinary values. The position tests walk
// branch and leaf positions by hand and must free those they obtain themselves, because the
// fixture compares the live object counts in TearDown. The last test rebuilds the tree on a second
// thread while the first one browses it.
struct Element {
  std::wstring name;
  std::wstring itemID;
  DWORD flags;
  // Compares name, item ID and flags together, so one vector comparison checks order, naming and
  // the item or children bits at once; std::find in the reload test relies on it too.
  bool operator==(const Element&) const = default;
};

// googletest finds this by argument lookup when a comparison fails. Each wide character is
// narrowed to one char, which is enough for the ASCII item IDs used here.
void PrintTo(const Element& element, std::ostream* out) {
  *out << std::string(element.itemID.begin(), element.itemID.end()) << "/" << element.flags;
}

class BrowseTest : public PlantTest {
 protected:
  // The default E_FAIL keeps a page that was never filled from passing as a success.
  struct Page {
    HRESULT hr = E_FAIL;
    std::vector<Element> elements;
    std::wstring next;  // the continuation point handed back
  };

  // One Browse call without properties; point is the continuation point passed in.
  Page BrowsePage(LPCWSTR itemID, LPCWSTR point, DWORD max, OPCBROWSEFILTER filter, LPCWSTR nameFilter = L"") {
    // The continuation point goes in and comes out through the same pointer, and whatever it holds
    // after the call is released with CoTaskMemFree, so the text passed in has to be task memory
    // as well.
    Page page;
    LPWSTR continuation = point == nullptr ? nullptr : CopyTask(point);
    // TRUE and 7 are values a correct call must overwrite. A refused call has to set the count to
    // 0 too, since the loop below would otherwise read seven elements through a null pointer.
    BOOL more = TRUE;
    DWORD count = 7;
    OPCBROWSEELEMENT* elements = nullptr;
    std::wstring id(itemID);
    std::wstring filterText(nameFilter);
    page.hr = m_as->Browse(id.data(), &continuation, max, filter, filterText.data(), nullptr, FALSE, FALSE, 0,
                           nullptr, &more, &count, &elements);
    // The flag stays FALSE even when the page was cut short; only the continuation point tells the
    // client that more follows.
    EXPECT_FALSE(more);
    for (DWORD i = 0; i < count; ++i) {
      page.elements.push_back({elements[i].szName, elements[i].szItemID, elements[i].dwFlagValue});
      EXPECT_EQ(elements[i].ItemProperties.dwNumProperties, 0U);
      if ((elements[i].dwFlagValue & OPC_BROWSE_ISITEM) == 0) {
        EXPECT_NE(elements[i].ItemProperties.pItemProperties, nullptr) << "a branch's list is empty, not missing";
      }
    }
    // The strings were copied into the page above, so the whole array can go before the page is
    // returned.
    COPCAddressSpace::FreeBrowseElements(count, elements);
    // The marker text keeps a null pointer apart from an empty string, a difference the tests
    // check.
    page.next = continuation == nullptr ? L"<null>" : continuation;
    CoTaskMemFree(continuation);
    return page;
  }

  static LPWSTR CopyTask(LPCWSTR text) {
    LPWSTR copy = nullptr;
    EXPECT_EQ(CopyToTaskMemString(text, &copy, FALSE), S_OK);
    return copy;
  }

  // A branch without visible content has flags 0, not an item bit: Device2 is empty and gives 0,
  // Device1 gives OPC_BROWSE_HASCHILDREN.
  static Element Branch(LPCWSTR name, LPCWSTR itemID, bool children) {
    return {name, itemID, children ? OPC_BROWSE_HASCHILDREN : 0};
  }
  static Element Item(LPCWSTR name, LPCWSTR itemID) { return {name, itemID, OPC_BROWSE_ISITEM}; }
};

TEST_F(BrowseTest, EveryVisibleBranchThenEveryItemWhenNothingLimitsThePage) {
  // A maximum of 0 means no limit. Port1 also holds the hidden folder Spare, which must not appear
  // among the expected elements.
  const Page page = BrowsePage(L"Port1", nullptr, 0, OPC_BROWSE_FILTER_ALL);
  EXPECT_EQ(page.hr, S_OK);
  EXPECT_EQ(page.elements, (std::vector<Element>{Branch(L"Device1", L"Port1.Device1", true),
                                                 Branch(L"Device2", L"Port1.Device2", false),
                                                 Branch(L"Device3", L"Port1.Device3", false),
                                                 Item(L"Pump", L"Port1.Pump")}));
  EXPECT_EQ(page.next, L"<null>");

  // A finished browse hands back the kind of point it was given: null stays null, as above, and an
  // empty string stays an empty string.
  const Page root = BrowsePage(L"", L"", 0, OPC_BROWSE_FILTER_ALL);
  EXPECT_EQ(root.elements, std::vector<Element>{Branch(L"Port1", L"Port1", true)});
  EXPECT_EQ(root.next, L"");
}

TEST_F(BrowseTest, ContinuationPointsNameTheNextElement) {
  // Two of three branches: the third is where the next call starts.
  Page page = BrowsePage(L"Port1", nullptr, 2, OPC_BROWSE_FILTER_ALL);
  EXPECT_EQ(page.elements.size(), 2U);
  EXPECT_EQ(page.next, L"Device3");
  // The page crosses from branches to items: Device3 takes the first place and Pump the second.
  // That fills the limit of 2 exactly, yet nothing is left, so the point comes back empty.
  page = BrowsePage(L"Port1", page.next.c_str(), 2, OPC_BROWSE_FILTER_ALL);
  EXPECT_EQ(page.elements, (std::vector<Element>{Branch(L"Device3", L"Port1.Device3", false),
                                                 Item(L"Pump", L"Port1.Pump")}));
  EXPECT_EQ(page.next, L"");

  // Device1 holds exactly two branches and three items.
  page = BrowsePage(L"Port1.Device1", nullptr, 2, OPC_BROWSE_FILTER_BRANCHES);
  // Sub1 and Sub2 fill the page, but with the branch filter no items follow, so no point is made.
  EXPECT_EQ(page.elements.size(), 2U);
  EXPECT_EQ(page.next, L"<null>");
  page = BrowsePage(L"Port1.Device1", nullptr, 2, OPC_BROWSE_FILTER_ALL);
  // With both kinds wanted, the same two branches leave three items to come. The leading dot marks
  // a point in the item phase, while a point without one, such as Device3, names a branch.
  EXPECT_EQ(page.next, L".Level");
  page = BrowsePage(L"Port1.Device1", page.next.c_str(), 2, OPC_BROWSE_FILTER_ALL);
  EXPECT_EQ(page.elements, (std::vector<Element>{Item(L"Level", L"Port1.Device1.Level"),
                                                 Item(L"Status", L"Port1.Device1.Status")}));
  EXPECT_EQ(page.next, L".Text");
  // A point obtained with the ALL filter also serves a call for items only, because it already
  // lies in the item phase.
  page = BrowsePage(L"Port1.Device1", page.next.c_str(), 2, OPC_BROWSE_FILTER_ITEMS);
  EXPECT_EQ(page.elements, std::vector<Element>{Item(L"Text", L"Port1.Device1.Text")});

  // A point at an element removed meanwhile starts its phase empty.
  page = BrowsePage(L"Port1", L"Gone", 0, OPC_BROWSE_FILTER_ALL);
  EXPECT_EQ(page.elements, std::vector<Element>{Item(L"Pump", L"Port1.Pump")});
}

TEST_F(BrowseTest, RefusedAndEmptyBrowses) {
  // A point must belong to a phase the filter allows, so a branch name with the item filter and a
  // dotted name with the branch filter are both refused. The doubled dot shows that an empty path
  // part is not skipped, and a filter value outside the enumeration yields an empty success, not
  // an error.
  const struct {
    LPCWSTR itemID;
    LPCWSTR point;
    OPCBROWSEFILTER filter;
    HRESULT expected;
  } cases[] = {
      {L"Port1", L"Device2", OPC_BROWSE_FILTER_ITEMS, OPC_E_INVALIDCONTINUATIONPOINT},
      {L"Port1", L".Pump", OPC_BROWSE_FILTER_BRANCHES, OPC_E_INVALIDCONTINUATIONPOINT},
      {L"Port1.Nothing", nullptr, OPC_BROWSE_FILTER_ALL, OPC_E_UNKNOWNITEMID},
      {L"Port1..Device1", nullptr, OPC_BROWSE_FILTER_ALL, OPC_E_UNKNOWNITEMID},
      {L"Port1.Device1.Level", nullptr, OPC_BROWSE_FILTER_ALL, S_OK},  // an item has no elements
      {L"Port1", nullptr, static_cast<OPCBROWSEFILTER>(4), S_OK},
  };
  for (const auto& c : cases) {
    const Page page = BrowsePage(c.itemID, c.point, 0, c.filter);
    EXPECT_EQ(page.hr, c.expected) << std::string(c.itemID, c.itemID + std::wcslen(c.itemID));
    EXPECT_TRUE(page.elements.empty());
  }

  LPWSTR point = nullptr;
  BOOL more = FALSE;
  DWORD count = 0;
  OPCBROWSEELEMENT* elements = nullptr;
  // Here the pointer for the more flag is missing; the next call supplies it but asks for two
  // properties without an ID array.
  EXPECT_EQ(m_as->Browse(nullptr, &point, 0, OPC_BROWSE_FILTER_ALL, nullptr, nullptr, FALSE, FALSE, 0, nullptr,
                         nullptr, &count, &elements),
            E_INVALIDARG);
  EXPECT_EQ(m_as->Browse(nullptr, &point, 0, OPC_BROWSE_FILTER_ALL, nullptr, nullptr, FALSE, FALSE, 2, nullptr,
                         &more, &count, &elements),
            E_INVALIDARG);

  // Client texts longer than the item-ID limit are refused before any work.
  std::wstring longText(COPCAddressSpace::kMaxItemIDLength + 1, L'A');
  EXPECT_EQ(BrowsePage(longText.c_str(), nullptr, 0, OPC_BROWSE_FILTER_ALL).hr, OPC_E_INVALIDITEMID);
  EXPECT_EQ(BrowsePage(L"Port1", longText.c_str(), 0, OPC_BROWSE_FILTER_ALL).hr, OPC_E_INVALIDCONTINUATIONPOINT);
  EXPECT_EQ(BrowsePage(L"Port1", nullptr, 0, OPC_BROWSE_FILTER_ALL, longText.c_str()).hr, OPC_E_INVALIDFILTER);
}

// The filter covers branches and items alike: "Dev*2" leaves out Pump as well as Device1 and
// Device3. "?e*" wants an e in second place, so Level and Text match and Status does not.
TEST_F(BrowseTest, NameFiltersMatchWithCase) {
  EXPECT_EQ(BrowsePage(L"Port1", nullptr, 0, OPC_BROWSE_FILTER_ALL, L"Dev*2").elements,
            std::vector<Element>{Branch(L"Device2", L"Port1.Device2", false)});
  EXPECT_TRUE(BrowsePage(L"Port1", nullptr, 0, OPC_BROWSE_FILTER_ALL, L"device*").elements.empty());
  EXPECT_EQ(BrowsePage(L"Port1.Device1", nullptr, 0, OPC_BROWSE_FILTER_ITEMS, L"?e*").elements,
            (std::vector<Element>{Item(L"Level", L"Port1.Device1.Level"), Item(L"Text", L"Port1.Device1.Text")}));
}

TEST_F(BrowseTest, BrowsedItemsCarryTheirPropertiesWhenAsked) {
  std::wstring itemID = L"Port1.Device1";
  LPWSTR point = nullptr;
  BOOL more = FALSE;
  DWORD count = 0;
  OPCBROWSEELEMENT* elements = nullptr;
  DWORD ids[] = {1, 102, 300};
  ASSERT_EQ(m_as->Browse(itemID.data(), &point, 0, OPC_BROWSE_FILTER_ITEMS, nullptr, nullptr, FALSE, TRUE, 3, ids,
                         &more, &count, &elements),
            S_FALSE);  // 300 is no property of these items
  // Fatal, because the code below indexes up to elements[2].
  ASSERT_EQ(count, 3U);
  const OPCITEMPROPERTIES& level = elements[0].ItemProperties;
  ASSERT_EQ(level.dwNumProperties, 3U);
  EXPECT_EQ(level.hrErrorID, S_FALSE);
  EXPECT_STREQ(level.pItemProperties[0].szItemID, L"Port1.Device1.Level.DataType");
  EXPECT_EQ(level.pItemProperties[0].vValue.vt, VT_I2);
  // The DataType property is itself a VT_I2 whose value is the item's type code, hence VT_R8 as a
  // number.
  EXPECT_EQ(level.pItemProperties[0].vValue.iVal, VT_R8);
  EXPECT_STREQ(level.pItemProperties[1].szItemID, L"Port1.Device1.Level.HighEU");
  EXPECT_EQ(level.pItemProperties[1].vValue.vt, VT_R8);
  EXPECT_EQ(level.pItemProperties[1].vValue.dblVal, 100.0);
  // An unsupported ID keeps its slot, so results line up with the requested IDs: three asked,
  // three returned, the third with an error, null strings and an empty value.
  EXPECT_EQ(level.pItemProperties[2].hrErrorID, OPC_E_INVALID_PID);
  EXPECT_EQ(level.pItemProperties[2].szItemID, nullptr);
  EXPECT_EQ(level.pItemProperties[2].szDescription, nullptr);
  EXPECT_EQ(level.pItemProperties[2].vValue.vt, VT_EMPTY);
  // The text item has no EU range.
  EXPECT_EQ(elements[2].ItemProperties.pItemProperties[1].hrErrorID, OPC_E_INVALID_PID);
  // This also ends the life of level, which refers into the array.
  COPCAddressSpace::FreeBrowseElements(count, elements);
}

TEST_F(BrowseTest, ItemsEnteredAsBranchesListTheirPropertiesAsLeaves) {
  COPCBranchPos* root = BranchAt(L"");
  COPCBranchPos* device = BranchAt(L"Port1.Device1");
  LPWSTR text = nullptr;
  ASSERT_EQ(m_as->GetBranchPosItemID(root, root, &text), S_OK);
  EXPECT_STREQ(text, L"");
  CoTaskMemFree(text);

  COPCBranchPos* item = nullptr;
  // Item names are looked up without regard to case: "level" finds the item, and the ID built from
  // the position shows the stored spelling "Level".
  ASSERT_EQ(m_as->GetChildBranchPos(device, L"level", &item), S_OK);
  ASSERT_EQ(m_as->GetBranchPosItemID(root, item, &text), S_OK);
  EXPECT_STREQ(text, L"Port1.Device1.Level");
  CoTaskMemFree(text);
  DWORD flags = 7;
  EXPECT_EQ(m_as->GetBranchPosFlags(item, &flags), S_OK);
  EXPECT_EQ(flags, 0U);
  COPCLeafPos* property = nullptr;
  ASSERT_EQ(m_as->FirstLeafPos(item, &property), S_OK);
  ASSERT_EQ(m_as->GetLeafPosItemID(root, property, &text), S_OK);
  EXPECT_STREQ(text, L"Port1.Device1.Level.DataType");
  CoTaskMemFree(text);
  std::vector<DWORD> ids;
  // The successor is fetched before the current position is freed, since NextLeafPos needs it. The
  // walk ends when next stays null.
  while (property != nullptr) {
    ids.push_back(property->propertyId);
    COPCLeafPos* next = nullptr;
    m_as->NextLeafPos(property, &next);
    m_as->FreeLeafPos(property);
    property = next;
  }
  // The list fits this item: 102 is there because Level has a conversion with an EU range. 300 is
  // absent, although the lookup by name below still finds it.
  EXPECT_EQ(ids, (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8, 100, 102, 103, 104, 105, 5000, 5001, 5002, 5003, 5006,
                                     5007, 5008}));
  // Any short name of the table is a child of an item branch; support is asked later.
  ASSERT_EQ(m_as->GetChildLeafPos(item, L"CondStatus", &property), S_OK);
  EXPECT_EQ(property->propertyId, 300U);
  ASSERT_EQ(m_as->GetLeafPosItemID(root, property, &text), S_OK);
  EXPECT_STREQ(text, L"Port1.Device1.Level.CondStatus");
  CoTaskMemFree(text);
  DWORD rights = 0;
  EXPECT_EQ(m_as->GetPropertyAccessRights(property, 300, &rights), OPC_E_INVALID_PID);
  m_as->FreeLeafPos(property);
  // Unlike item names, property short names must match in case.
  EXPECT_EQ(m_as->GetChildLeafPos(item, L"condstatus", &property), E_FAIL);
  COPCBranchPos* none = nullptr;
  // An item branch has only properties below it, so a search for child branches ends at once, and
  // the tree-only leaf call finds nothing where FirstLeafPos found DataType.
  EXPECT_EQ(m_as->FirstBranchPos(item, &none), OPC_E_NOBUFFERING);
  EXPECT_EQ(m_as->FirstTreeLeafPos(item, &property), E_FAIL);

  // While property nodes are not shown the item branch carries the hidden bit.
  ASSERT_EQ(m_as->SetShowPropertyNodes(FALSE), S_OK);
  // The position was obtained before the switch and gave 0 then, so the flags are worked out at
  // the time of the call, not stored in the position.
  EXPECT_EQ(m_as->GetBranchPosFlags(item, &flags), S_OK);
  EXPECT_EQ(flags, static_cast<DWORD>(kStateHidden));
  m_as->FreeBranchPos(item);
}

TEST_F(BrowseTest, BranchIterationGoesOnIntoTheItemsAsBranches) {
  COPCBranchPos* device = BranchAt(L"Port1.Device1");
  std::vector<std::wstring> names;
  std::vector<BOOL> inTree;
  COPCBranchPos* position = nullptr;
  HRESULT hr = m_as->FirstBranchPos(device, &position);
  // OPC_E_NOBUFFERING is the normal end of the walk, so the loop runs on the result code and the
  // code is checked afterwards.
  while (SUCCEEDED(hr)) {
    LPWSTR name = nullptr;
    EXPECT_EQ(m_as->GetBranchPosName(position, &name), S_OK);
    names.emplace_back(name);
    inTree.push_back(position->inTree);
    CoTaskMemFree(name);
    COPCBranchPos* next = nullptr;
    hr = m_as->NextBranchPos(position, &next);
    m_as->FreeBranchPos(position);
    position = next;
  }
  EXPECT_EQ(hr, OPC_E_NOBUFFERING);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Sub1", L"Sub2", L"Level", L"Status", L"Text"}));
  // inTree separates the real folders Sub1 and Sub2 from the three items that are only entered as
  // branches.
  EXPECT_EQ(inTree, (std::vector<BOOL>{TRUE, TRUE, FALSE, FALSE, FALSE}));

  // A branch without child branches starts with its first item.
  COPCBranchPos* sub = BranchAt(L"Port1.Device1.Sub1");
  ASSERT_EQ(m_as->FirstBranchPos(sub, &position), S_OK);
  EXPECT_FALSE(position->inTree);
  m_as->FreeBranchPos(position);
  // The tree-only call does not go on into items, so Sub1, which holds just the leaf Deep, has
  // nothing to offer it.
  EXPECT_EQ(m_as->FirstTreeBranchPos(sub, &position), OPC_E_NOBUFFERING);
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

TEST_F(BrowseTest, BrowsingBesideAReloadSeesEachNodeAsItIs) {
  constexpr int kReloads = 100;
  // Clear and the additions are separate steps, so a browse in between may find no Device1, an
  // empty one, or one with Level only. The property node setting flips on each round.
  const auto reload = [this](int i) {
    EXPECT_EQ(m_as->Clear(), S_OK);
    CComPtr<IKeldaMemoryBranch> device = Folder(Folder(nullptr, L"Port1"), L"Device1");
    Leaf(device, L"Level");
    Leaf(device, L"Flow");
    m_as->SetShowPropertyNodes(i % 2 == 0 ? TRUE : FALSE);
  };
  // Replaces the fixture's plant before the browsing starts; otherwise the first pages could hold
  // Status or Sub1, which are not in the expected list.
  reload(0);
  std::atomic<bool> reloading{true};
  std::thread loader([&] {
    for (int i = 1; i <= kReloads; ++i) reload(i);
    reloading = false;
  });
  // Pages come in name order, so Flow precedes Level although it is added second.
  const std::vector<Element> whole = {Item(L"Flow", L"Port1.Device1.Flow"), Item(L"Level", L"Port1.Device1.Level")};
  while (reloading) {
    // A page holds what was there when each element was visited: never anything else.
    const Page page = BrowsePage(L"Port1.Device1", nullptr, 0, OPC_BROWSE_FILTER_ALL);
    // An unknown item ID is a fair answer while the path is being rebuilt; other failures are not.
    ASSERT_TRUE(page.hr == S_OK || page.hr == OPC_E_UNKNOWNITEMID) << page.hr;
    for (const Element& element : page.elements)
      EXPECT_NE(std::find(whole.begin(), whole.end(), element), whole.end()) << ::testing::PrintToString(element);
    CComPtr<IKeldaEnumItemID> enumerator;
    ASSERT_EQ(CreateComObject<COPCEnumItemID>(&enumerator.p), S_OK);
    ASSERT_EQ(enumerator->SetAddressSpace(m_as), S_OK);
    ULONG fetched = 0;
    LPOLESTR names[64] = {};
    // The tree may be empty or change during the call, so short or empty results are accepted, and
    // only a refusal of the arguments counts as an error.
    EXPECT_NE(enumerator->NextNames(64, names, &fetched), E_INVALIDARG);
    for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(names[i]);
  }
  // After the join the last reload is complete, so the page must now equal the whole list, not
  // just a part of it.
  loader.join();
  EXPECT_EQ(BrowsePage(L"Port1.Device1", nullptr, 0, OPC_BROWSE_FILTER_ALL).elements, whole);
}

}  // namespace
}  // namespace quarnel::test
