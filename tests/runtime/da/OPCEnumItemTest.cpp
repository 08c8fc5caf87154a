// The item-attribute enumerator of a group: the items' attributes, Next past the end with no more
// allocated than remains, Skip, Reset and Clone.
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/core/util/Counters.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "tests/runtime/da/DAServerTestSupport.h"

namespace quarnel::test {
namespace {

// The group holds three items that differ in type, active state and client handle, so mixed-up
// attributes show. SetUp records each definition under the server handle the group assigned, and
// the Next helper looks every returned item up there, which leaves the order of the enumeration
// open. Tests therefore compare handles, while the helper has already checked the contents.
class OPCEnumItemTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    const auto itemIDs = AddMemoryItems({{L"Level", VT_R8}, {L"Count", VT_I4}, {L"Flag", VT_BOOL}});
    ASSERT_EQ(itemIDs.size(), 3u);
    OPCHANDLE handle = 0;
    CComPtr<IUnknown> group;
    ASSERT_EQ(AddGroup(m_server, L"Items", &handle, &group), S_OK);
    m_group = CComQIPtr<IOPCItemMgt>(group);
    std::vector<OPCITEMDEF> definitions(3);
    for (size_t index = 0; index < 3; ++index) {
      definitions[index] = OPCITEMDEF{};
      definitions[index].szAccessPath = const_cast<LPWSTR>(L"");
      definitions[index].szItemID = const_cast<LPWSTR>(itemIDs[index].c_str());
      // Only the second item, Count, starts inactive; the last test relies on there being such an
      // item.
      definitions[index].bActive = index != 1;
      definitions[index].hClient = static_cast<OPCHANDLE>(100 + index);
      // Level is a VT_R8 item asked for as VT_R4. The others pass VT_EMPTY, which asks for the
      // item's own type, and the enumerator is expected to return VT_EMPTY as it was requested.
      definitions[index].vtRequestedDataType = index == 0 ? VT_R4 : VT_EMPTY;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(m_group->AddItems(3, definitions.data(), &results, &errors), S_OK);
    // Results come in the order of the definitions. The ID is stored as a string of its own,
    // because szItemID in the kept definition points into the local itemIDs and must not be read
    // after SetUp.
    for (size_t index = 0; index < 3; ++index)
      m_expected[results[index].hServer] = {itemIDs[index], definitions[index]};
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
  }
  void TearDown() override {
    m_group.Release();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  CComPtr<IEnumOPCItemAttributes> Enumerator() {
    CComPtr<IEnumOPCItemAttributes> enumerator;
    EXPECT_EQ(m_group->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(&enumerator)), S_OK);
    return enumerator;
  }

  // Next(count): the server handles of the items it gave, each checked against its definition.
  std::vector<OPCHANDLE> Next(IEnumOPCItemAttributes* enumerator, ULONG count, HRESULT expected) {
    OPCITEMATTRIBUTES* attributes = nullptr;
    ULONG fetched = 99;
    EXPECT_EQ(enumerator->Next(count, &attributes, &fetched), expected);
    std::vector<OPCHANDLE> handles;
    for (ULONG index = 0; index < fetched; ++index) {
      OPCITEMATTRIBUTES& item = attributes[index];
      handles.push_back(item.hServer);
      // An unknown handle makes operator[] insert an empty entry, so the comparison of the item
      // IDs fails instead of the lookup.
      const auto& [itemID, definition] = m_expected[item.hServer];
      EXPECT_STREQ(item.szItemID, itemID.c_str());
      EXPECT_STREQ(item.szAccessPath, L"");
      EXPECT_EQ(item.bActive, definition.bActive);
      EXPECT_EQ(item.hClient, definition.hClient);
      EXPECT_EQ(item.vtRequestedDataType, definition.vtRequestedDataType);
      EXPECT_EQ(item.dwAccessRights, static_cast<DWORD>(OPC_READABLE | OPC_WRITEABLE));
      // The definition does not hold the item's own type, so it is only required to be a real one.
      EXPECT_NE(item.vtCanonicalDataType, VT_EMPTY);
      EXPECT_EQ(item.dwBlobSize, 0u);
      EXPECT_EQ(item.pBlob, nullptr);
      // Frees what the entry points to; the array that holds the entries is one allocation and
      // goes after the loop.
      FreeItemAttributes(&item);
    }
    CoTaskMemFree(attributes);
    return handles;
  }

  CComPtr<IOPCServer> m_server;
  CComPtr<IOPCItemMgt> m_group;
  std::map<OPCHANDLE, std::pair<std::wstring, OPCITEMDEF>> m_expected;
};

TEST_F(OPCEnumItemTest, NextPastTheEndSkipAndReset) {
  CComPtr<IEnumOPCItemAttributes> enumerator = Enumerator();
  ASSERT_TRUE(enumerator);
  std::vector<OPCHANDLE> all = Next(enumerator, 2, S_OK);
  EXPECT_EQ(all.size(), 2u);
  const std::vector<OPCHANDLE> last = Next(enumerator, 2, S_FALSE);
  ASSERT_EQ(last.size(), 1u);
  all.push_back(last[0]);
  // The set drops duplicates, so three entries mean that the two fetches gave three different
  // items.
  EXPECT_EQ(std::set<OPCHANDLE>(all.begin(), all.end()).size(), 3u);
  EXPECT_TRUE(Next(enumerator, 1, S_FALSE).empty());
  EXPECT_TRUE(Next(enumerator, 0, S_OK).empty());
  // Also with nothing to hand out the caller gets an array, empty, to free.
  for (ULONG count : {0u, 1u}) {
    OPCITEMATTRIBUTES* none = nullptr;
    ULONG fetched = 99;
    EXPECT_EQ(enumerator->Next(count, &none, &fetched), count == 0 ? S_OK : S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_NE(none, nullptr);
    CoTaskMemFree(none);
  }

  EXPECT_EQ(enumerator->Reset(), S_OK);
  // Five is more than the three items: S_FALSE, with the position left at the end. The skip of
  // exactly three below is still S_OK.
  EXPECT_EQ(enumerator->Skip(5), S_FALSE);
  EXPECT_TRUE(Next(enumerator, 1, S_FALSE).empty());
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(enumerator->Skip(3), S_OK);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  // A count far beyond the items allocates only for what remains.
  EXPECT_EQ(Next(enumerator, 0xFFFFFFFF, S_FALSE), all);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(enumerator->Skip(1), S_OK);
  // One of three was skipped, so two come back and the size of the request does not matter.
  EXPECT_EQ(Next(enumerator, 0x7FFFFFFF, S_FALSE).size(), 2u);

  OPCITEMATTRIBUTES* attributes = nullptr;
  ULONG fetched = 3;
  // A refused call still sets fetched, here from 3 to 0, so a caller that ignores the error has
  // nothing to walk through.
  EXPECT_EQ(enumerator->Next(1, nullptr, &fetched), E_INVALIDARG);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(enumerator->Next(1, &attributes, nullptr), S_OK);  // fetched may be left out
  FreeItemAttributes(attributes);
  CoTaskMemFree(attributes);

  // Every call up to here counts, the refused one included: six before the first Reset, then one
  // after the long skip, two with huge counts, one without an array and one without fetched.
  EXPECT_EQ(Counter(149), 11u);
  CComPtr<IUnknown> wrong;
  EXPECT_EQ(m_group->CreateEnumerator(IID_IOPCServer, &wrong), E_INVALIDARG);
  // Three calls of Skip, and below five of Reset.
  EXPECT_EQ(Counter(150), 3u);
  EXPECT_EQ(Counter(151), 5u);
}

TEST_F(OPCEnumItemTest, ClonesContinueWhereTheOriginalStands) {
  CComPtr<IEnumOPCItemAttributes> enumerator = Enumerator();
  ASSERT_TRUE(enumerator);
  const std::vector<OPCHANDLE> first = Next(enumerator, 1, S_OK);
  CComPtr<IEnumOPCItemAttributes> clone, cloneOfClone;
  ASSERT_EQ(enumerator->Clone(&clone), S_OK);
  ASSERT_EQ(clone->Clone(&cloneOfClone), S_OK);
  const std::vector<OPCHANDLE> rest = Next(clone, 5, S_FALSE);
  EXPECT_EQ(rest.size(), 2u);
  // The second clone was taken before the first one moved, so it gives the same two items, and so
  // does the original.
  EXPECT_EQ(Next(cloneOfClone, 5, S_FALSE), rest);
  EXPECT_EQ(Next(enumerator, 5, S_FALSE), rest);
  EXPECT_EQ(Counter(152), 2u);

  // The snapshot is not changed by the group: an item removed after it was taken still answers its
  // attributes, as they were.
  HRESULT* errors = nullptr;
  // A copy, because RemoveItems takes a pointer to handles it could change and rest is const.
  OPCHANDLE removed = rest[0];
  ASSERT_EQ(m_group->RemoveItems(1, &removed, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(Next(enumerator, 5, S_FALSE), (std::vector<OPCHANDLE>{first[0], rest[0], rest[1]}));
  CComPtr<IEnumOPCItemAttributes> fresh = Enumerator();
  // A new enumerator takes the group's present items, which are two after the removal.
  EXPECT_EQ(Next(fresh, 5, S_FALSE).size(), 2u);
}

// A client may keep the enumerator after it released its group and its server object, the
// component's last client: the items it lists still answer, and go with it.
TEST_F(OPCEnumItemTest, AnEnumeratorOutlivesItsGroupAndServer) {
  // The baseline without the fixture's three items. The count has to return to it at the end,
  // which shows that the enumerator held the last references to them.
  const DWORD items = ObjectCount(kObjectItem).Live() - 3;
  CComPtr<IEnumOPCItemAttributes> enumerator = Enumerator();
  ASSERT_TRUE(enumerator);
  // TearDown releases both pointers again, which does nothing on an empty CComPtr.
  m_group.Release();
  m_server.Release();
  EXPECT_EQ(Next(enumerator, 5, S_FALSE).size(), 3u);
  enumerator.Release();
  EXPECT_EQ(ObjectCount(kObjectItem).Live(), items);
}

TEST_F(OPCEnumItemTest, AttributesAreReadWhileTheClientChangesTheItems) {
  CComPtr<IEnumOPCItemAttributes> enumerator = Enumerator();
  ASSERT_TRUE(enumerator);
  std::vector<OPCHANDLE> handles;
  // The handles are collected before the reader starts, so the two threads have only the
  // enumerator and the group's items in common.
  for (const auto& entry : m_expected) handles.push_back(entry.first);
  constexpr int kRounds = 100;
  std::thread reader([&] {
    for (int round = 0; round < kRounds; ++round) {
      enumerator->Reset();
      OPCITEMATTRIBUTES* attributes = nullptr;
      ULONG fetched = 0;
      // A failed call hands out no array to free, so the round is skipped.
      if (FAILED(enumerator->Next(3, &attributes, &fetched))) continue;
      for (ULONG index = 0; index < fetched; ++index) FreeItemAttributes(&attributes[index]);
      CoTaskMemFree(attributes);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    HRESULT* errors = nullptr;
    // Even rounds deactivate and odd ones activate. The last of the 100 rounds is number 99, and
    // 99 % 2 is 1, so all the items end up active.
    ASSERT_EQ(m_group->SetActiveState(static_cast<DWORD>(handles.size()), handles.data(), round % 2, &errors), S_OK);
    CoTaskMemFree(errors);
  }
  reader.join();
  EXPECT_EQ(enumerator->Reset(), S_OK);
  OPCITEMATTRIBUTES* attributes = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(enumerator->Next(3, &attributes, &fetched), S_OK);
  for (ULONG index = 0; index < fetched; ++index) {
    // Count was inactive when the enumerator was made, yet it is reported active: the enumerator
    // fixes the list of items, while the active state is read at each Next.
    EXPECT_TRUE(attributes[index].bActive);  // the last round activated them all
    FreeItemAttributes(&attributes[index]);
  }
  CoTaskMemFree(attributes);
}

}  // namespace
}  // namespace quarnel::test
