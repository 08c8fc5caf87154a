// A group's items over memory data items: per-item results, the tags' client counts the items hold,
// handles of other groups, requested types, deadbands, and what removal and cloning do with items.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/com/ComVariant.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaSubscription.h"
#include "tests/runtime/da/DAServerTestSupport.h"

namespace quarnel::test {
namespace {

// Drives item management of a group through the client's COM interfaces and, in places, the
// group's toolkit interface. SetUp gives each test a server, two memory tags and an empty group;
// tests then add items and judge a call by three things: its result and error arrays, the change
// in numbered counters, and the client count of the tags. That count is the recurring proof that
// an item exists or is gone, since an added item holds one client of its tag. Arrays returned by a
// call belong to the test and are freed with CoTaskMemFree.
class OPCGroupItemsTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    // The order matters: tests use index 0 as the VT_R8 tag and index 1 as the VT_I4 tag.
    m_itemIDs = AddMemoryItems({{L"Level", VT_R8}, {L"Count", VT_I4}});
    ASSERT_EQ(m_itemIDs.size(), 2u);
    m_group = NewGroup(L"Items", &m_groupHandle);
  }
  // Gives up the group, then the server, before the base fixture tears down. Left to the members'
  // destructors, these references would last until after that teardown. Release on an empty
  // CComPtr does nothing, so this also works after SetUp stopped early or a test released the
  // server itself.
  void TearDown() override {
    m_group.Release();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  // Creates an active group with a requested update rate of 100 ms and writes its server handle to
  // the caller's variable. It uses EXPECT because a fatal ASSERT cannot be used in a function that
  // returns a value; after a failure the caller may get a null pointer.
  CComPtr<IOPCItemMgt> NewGroup(LPCWSTR name, OPCHANDLE* handle) {
    DWORD revised = 0;
    CComPtr<IOPCItemMgt> group;
    EXPECT_EQ(m_server->AddGroup(name, TRUE, 100, 1, nullptr, nullptr, 0, handle, &revised, IID_IOPCItemMgt,
                                 reinterpret_cast<IUnknown**>(&group)),
              S_OK);
    return group;
  }

  // The definition borrows the characters of itemID instead of copying them, so the string must
  // outlive each call that uses the definition. A temporary string passed here would leave
  // szItemID dangling once the full expression ends. VT_EMPTY asks for the tag's canonical type.
  static OPCITEMDEF Definition(const std::wstring& itemID, VARTYPE requested = VT_EMPTY, BOOL active = TRUE) {
    OPCITEMDEF definition{};
    definition.szAccessPath = const_cast<LPWSTR>(L"");
    definition.szItemID = const_cast<LPWSTR>(itemID.c_str());
    definition.bActive = active;
    definition.hClient = 42;
    definition.vtRequestedDataType = requested;
    return definition;
  }

  // Adds one definition; its server handle (0 when refused) and error.
  OPCHANDLE Add(IOPCItemMgt* group, const OPCITEMDEF& definition, HRESULT* error = nullptr) {
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    // SUCCEEDED also lets S_FALSE through, which is how a refused definition is answered; the
    // caller learns the reason from the error entry.
    EXPECT_TRUE(SUCCEEDED(group->AddItems(1, const_cast<OPCITEMDEF*>(&definition), &results, &errors)));
    const OPCHANDLE handle = results != nullptr ? results[0].hServer : 0;
    if (error != nullptr && errors != nullptr) *error = errors[0];
    // The handle and the error are copied out before this. CoTaskMemFree accepts null, so a call
    // that returned no arrays needs no special case.
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return handle;
  }

  // The number of clients of the item's tag in the scanner's cache (0 without a tag).
  LONG TagClients(const std::wstring& itemID) {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComPtr<IKeldaScanner> scanner;
    CComPtr<IKeldaTag> tag;
    LONG count = 0;
    // Adding 0 references reads the count without changing it. The result is also 0 when the
    // component, scanner or tag is not found, so a 0 alone does not prove that the tag exists.
    if (component && component->GetScanner(&scanner) == S_OK && scanner->LookupTag(L"", itemID.c_str(), &tag) == S_OK)
      tag->AddClientRef(0, &count);
    return count;
  }

  CComPtr<IOPCServer> m_server;
  std::vector<std::wstring> m_itemIDs;
  CComPtr<IOPCItemMgt> m_group;
  // The server's handle of m_group, needed by the tests that call RemoveGroup.
  OPCHANDLE m_groupHandle = 0;
};

TEST_F(OPCGroupItemsTest, AddItemsAnswersEveryDefinitionAndCountsThem) {
  // Counters are compared with their values at the start of the test, so earlier activity does not
  // matter.
  const ULONG total = Counter(158), accepted = Counter(159), rejected = Counter(160);
  const std::wstring unknown = L"Plant.Missing";
  // Two definitions are good and three are refused: one for its ID and two for types that cannot
  // be requested. The good ones stand at 0 and 2, so a refusal between them must not shift the
  // answers.
  OPCITEMDEF definitions[] = {Definition(m_itemIDs[0]), Definition(unknown), Definition(m_itemIDs[1], VT_R8),
                              Definition(m_itemIDs[0], VT_UNKNOWN), Definition(m_itemIDs[0], VT_BYREF | VT_R8)};
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  // S_FALSE means that at least one entry failed; both arrays are still filled and must be freed.
  ASSERT_EQ(m_group->AddItems(5, definitions, &results, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_NE(results[0].hServer, 0u);
  EXPECT_EQ(results[0].vtCanonicalDataType, VT_R8);
  EXPECT_NE(results[0].dwAccessRights & OPC_READABLE, 0u);
  EXPECT_EQ(errors[1], OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(errors[2], S_OK);
  // The answer names the tag's own type, VT_I4, although VT_R8 was requested.
  EXPECT_EQ(results[2].vtCanonicalDataType, VT_I4);
  EXPECT_NE(results[2].hServer, results[0].hServer);
  // The entries of refused definitions must be zeroed, not left with stray memory or values of a
  // partly built item.
  for (int refused : {1, 3, 4}) {
    EXPECT_EQ(results[refused].hServer, 0u);
    EXPECT_EQ(results[refused].vtCanonicalDataType, VT_EMPTY);
    EXPECT_EQ(results[refused].dwAccessRights, 0u);
  }
  EXPECT_EQ(errors[3], OPC_E_BADTYPE);
  EXPECT_EQ(errors[4], OPC_E_BADTYPE);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  // A refused definition holds no client of the tag.
  EXPECT_EQ(TagClients(m_itemIDs[0]), 1);
  EXPECT_EQ(Counter(158), total + 5);
  EXPECT_EQ(Counter(159), accepted + 2);
  EXPECT_EQ(Counter(160), rejected + 3);
}

// Item IDs are resolved in slices of the call: every answer must stay with its own definition
// across the slices' ends, for additions and validations alike.
TEST_F(OPCGroupItemsTest, LongCallsAnswerEachDefinitionInPlace) {
  // Indices 0, 3, ... 2499 are unknown, which makes 834 of them; the final check computes this as
  // (2500 + 2) / 3. The other 1666 definitions each leave one client.
  constexpr DWORD kCount = 2500;
  std::vector<std::wstring> unknown;
  std::vector<OPCITEMDEF> definitions;
  // All strings are built before any definition points into them. Growing the vector later could
  // move the strings and invalidate the borrowed pointers.
  for (DWORD index = 0; index < kCount; ++index) unknown.push_back(L"Plant.Missing" + std::to_wstring(index));
  for (DWORD index = 0; index < kCount; ++index)
    definitions.push_back(Definition(index % 3 == 0 ? unknown[index] : m_itemIDs[index % 2]));
  // Additions run first and validations second on the same group. The client count after the loop
  // must therefore equal the additions alone.
  for (const bool validate : {false, true}) {
    SCOPED_TRACE(validate ? "ValidateItems" : "AddItems");
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = validate ? m_group->ValidateItems(kCount, definitions.data(), FALSE, &results, &errors)
                                : m_group->AddItems(kCount, definitions.data(), &results, &errors);
    ASSERT_EQ(hr, S_FALSE);
    // Mismatches are counted so that a systematic error gives one failure per call instead of
    // thousands.
    DWORD mismatches = 0;
    for (DWORD index = 0; index < kCount; ++index) {
      // The expected answers repeat every six entries: unknown, VT_I4, VT_R8, unknown, VT_R8,
      // VT_I4. Neighbours always differ, so an answer displaced by one place is noticed.
      const bool known = index % 3 != 0;
      const VARTYPE type = known ? (index % 2 == 0 ? VT_R8 : VT_I4) : VT_EMPTY;
      if (errors[index] != (known ? S_OK : OPC_E_UNKNOWNITEMID) || results[index].vtCanonicalDataType != type ||
          (results[index].hServer != 0) != (known && !validate))
        ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
  }
  // One client per added item, each tag shared by the items of its ID.
  EXPECT_EQ(TagClients(m_itemIDs[0]) + TagClients(m_itemIDs[1]), static_cast<LONG>(kCount - (kCount + 2) / 3));
}

TEST_F(OPCGroupItemsTest, ValidationAddsNothing) {
  OPCITEMDEF definition = Definition(m_itemIDs[1]);
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  const ULONG total = Counter(158);
  ASSERT_EQ(m_group->ValidateItems(1, &definition, FALSE, &results, &errors), S_OK);
  // Handle 0 together with S_OK is what sets a validation apart from an addition.
  EXPECT_EQ(results[0].hServer, 0u);
  EXPECT_EQ(results[0].vtCanonicalDataType, VT_I4);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  EXPECT_EQ(TagClients(m_itemIDs[1]), 0);
  EXPECT_EQ(Counter(158), total);
  CComPtr<IUnknown> enumerator;
  // An empty group answers S_FALSE with a null enumerator, which shows that the validated item did
  // not enter the group.
  EXPECT_EQ(m_group->CreateEnumerator(IID_IEnumOPCItemAttributes, &enumerator), S_FALSE);
  EXPECT_EQ(enumerator, nullptr);
}

TEST_F(OPCGroupItemsTest, ArgumentsAndRemovedGroupAreRefusedWithoutArrays) {
  OPCITEMDEF definition = Definition(m_itemIDs[0]);
  // The invalid non-null pointers make the null checks meaningful: only the called method can have
  // reset them. They must never be dereferenced or freed.
  OPCITEMRESULT* results = reinterpret_cast<OPCITEMRESULT*>(1);
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  // This value need not name an item, because the calls below must fail on their arguments before
  // handles matter.
  OPCHANDLE handle = 1;
  EXPECT_EQ(m_group->AddItems(0, &definition, &results, &errors), E_INVALIDARG);
  EXPECT_EQ(results, nullptr);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(m_group->AddItems(1, nullptr, &results, &errors), E_INVALIDARG);
  EXPECT_EQ(m_group->AddItems(1, &definition, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(m_group->RemoveItems(1, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(m_group->RemoveItems(1, &handle, nullptr), E_INVALIDARG);
  EXPECT_EQ(m_group->SetClientHandles(1, &handle, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(m_group->SetDatatypes(1, &handle, nullptr, &errors), E_INVALIDARG);
  CComQIPtr<IOPCItemDeadbandMgt> deadbands(m_group);
  FLOAT* values = reinterpret_cast<FLOAT*>(1);
  // Here the missing error array is the bad argument, and the other output must still be reset to
  // null.
  EXPECT_EQ(deadbands->GetItemDeadband(1, &handle, &values, nullptr), E_INVALIDARG);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(deadbands->SetItemDeadband(1, &handle, nullptr, &errors), E_INVALIDARG);

  handle = Add(m_group, definition);
  ASSERT_NE(handle, 0u);
  // OPC_S_INUSE is a success code: the group is removed, but m_group still references the object.
  // The calls below can therefore still reach it and must be refused.
  ASSERT_EQ(m_server->RemoveGroup(m_groupHandle, FALSE), OPC_S_INUSE);
  EXPECT_EQ(TagClients(m_itemIDs[0]), 0);  // the group's removal dropped its items
  EXPECT_EQ(m_group->AddItems(1, &definition, &results, &errors), E_FAIL);
  EXPECT_EQ(m_group->RemoveItems(1, &handle, &errors), E_FAIL);
  EXPECT_EQ(errors, nullptr);
}

// A public group keeps its items: adding, validating and removing are refused before the
// removed flag and the arguments are looked at, by the client's calls and the toolkit's alike.
TEST_F(OPCGroupItemsTest, APublicGroupRefusesAddingAndRemovingItems) {
  // The item has to be added before the group becomes public, since adding is refused afterwards.
  OPCHANDLE handle = Add(m_group, Definition(m_itemIDs[0]));
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(GroupObject(m_group)->_MoveToPublic(), S_OK);
  const ULONG total = Counter(158), adds = Counter(90), removals = Counter(92);
  OPCITEMDEF definition = Definition(m_itemIDs[1]);
  CComQIPtr<IKeldaDAGroup> toolkit(m_group);
  ASSERT_TRUE(toolkit);
  // Runs once on the public group and once after its removal. OPC_E_PUBLIC both times proves that
  // the public check comes before the removed check, which would answer E_FAIL.
  const auto refusals = [&](const char* when) {
    SCOPED_TRACE(when);
    OPCITEMRESULT* results = reinterpret_cast<OPCITEMRESULT*>(1);
    HRESULT* errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(m_group->AddItems(1, &definition, &results, &errors), OPC_E_PUBLIC);
    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(errors, nullptr);
    // Zero count and null pointers would normally give E_INVALIDARG; OPC_E_PUBLIC shows that
    // arguments are not examined yet.
    EXPECT_EQ(m_group->AddItems(0, nullptr, nullptr, nullptr), OPC_E_PUBLIC);
    EXPECT_EQ(m_group->ValidateItems(1, &definition, FALSE, &results, &errors), OPC_E_PUBLIC);
    // AddItems has already reset the pointer to null, so it is set again to show that RemoveItems
    // resets it too.
    errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(m_group->RemoveItems(1, &handle, &errors), OPC_E_PUBLIC);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(m_group->RemoveItems(0, nullptr, nullptr), OPC_E_PUBLIC);
    EXPECT_EQ(toolkit->RemoveItems(1, &handle, &errors), OPC_E_PUBLIC);
  };
  refusals("public");
  // Refused calls are counted as well: the two AddItems calls count here, while ValidateItems does
  // not.
  EXPECT_EQ(Counter(90), adds + 2);
  EXPECT_EQ(Counter(158), total + 1);  // the total counts the definitions asked for
  // Two removals came through the client's interface and one through the toolkit; both paths share
  // this counter.
  EXPECT_EQ(Counter(92), removals + 3);
  EXPECT_EQ(TagClients(m_itemIDs[0]), 1);
  EXPECT_EQ(TagClients(m_itemIDs[1]), 0);

  // The other item methods still serve the item.
  HRESULT* errors = nullptr;
  EXPECT_EQ(m_group->SetActiveState(1, &handle, FALSE, &errors), S_OK);
  EXPECT_EQ(errors[0], S_OK);
  CoTaskMemFree(errors);

  ASSERT_EQ(m_server->RemoveGroup(m_groupHandle, FALSE), OPC_S_INUSE);
  refusals("public and removed");
  // This method has no public check, so the removed group answers E_FAIL here instead of
  // OPC_E_PUBLIC.
  EXPECT_EQ(m_group->SetActiveState(1, &handle, TRUE, &errors), E_FAIL);
}

// The server's hidden property groups add and remove their items through the group's toolkit.
TEST_F(OPCGroupItemsTest, PropertyItemsThroughTheToolkit) {
  CComQIPtr<IKeldaDAGroup> toolkit(m_group);
  ASSERT_TRUE(toolkit);
  const ULONG total = Counter(158), adds = Counter(90), removals = Counter(92);
  // The unknown property stands between two valid ones, so its refusal must not disturb the entry
  // after it.
  const DWORD properties[] = {1, 9999, 2};
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(toolkit->AddPropertyItems(m_itemIDs[0].c_str(), 3, properties, &results, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(results[0].vtCanonicalDataType, VT_I2);  // the canonical type property is a type code
  EXPECT_EQ(errors[1], OPC_E_INVALID_PID);
  EXPECT_EQ(results[1].hServer, 0u);
  EXPECT_EQ(errors[2], S_OK);
  EXPECT_EQ(results[2].vtCanonicalDataType, VT_R8);
  // The handles are copied because the results array is freed before they are used.
  const OPCHANDLE handles[] = {results[0].hServer, results[2].hServer};
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  // Both accepted properties belong to the same tag, and each of their items holds its own client.
  EXPECT_EQ(TagClients(m_itemIDs[0]), 2);
  EXPECT_EQ(Counter(158), total);  // not a client's item addition
  EXPECT_EQ(Counter(90), adds);

  ASSERT_EQ(toolkit->RemoveItems(2, handles, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_EQ(TagClients(m_itemIDs[0]), 0);
  // The counter rises once per call, not once per handle: two items were removed.
  EXPECT_EQ(Counter(92), removals + 1);
  // Work done through the toolkit must not be traced as calls of the client's interface.
  EXPECT_FALSE(m_trace.Contains("IOPCItemMgt::"));

  // Refusals leave no arrays behind.
  const std::wstring propertyItemID = PropertyItemID(m_server, m_itemIDs[0], 100);
  ASSERT_FALSE(propertyItemID.empty());
  // Each row spoils one input. With outputs false the results pointer is passed as null. The last
  // row asks for properties of an ID that itself denotes a property, which is answered with
  // E_NOTIMPL.
  const struct {
    LPCWSTR itemID;
    DWORD count;
    const DWORD* properties;
    bool outputs;
    HRESULT answer;
  } refusals[] = {
      {nullptr, 1, properties, true, E_INVALIDARG},
      {m_itemIDs[0].c_str(), 0, properties, true, E_INVALIDARG},
      {m_itemIDs[0].c_str(), 1, nullptr, true, E_INVALIDARG},
      {m_itemIDs[0].c_str(), 1, properties, false, E_INVALIDARG},
      {L"Plant.Missing", 1, properties, true, OPC_E_UNKNOWNITEMID},
      {propertyItemID.c_str(), 1, properties, true, E_NOTIMPL},
  };
  for (const auto& refusal : refusals) {
    results = reinterpret_cast<OPCITEMRESULT*>(1);
    errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(toolkit->AddPropertyItems(refusal.itemID, refusal.count, refusal.properties,
                                        refusal.outputs ? &results : nullptr, &errors),
              refusal.answer)
        << refusal.count;
    EXPECT_EQ(errors, nullptr);
  }
  ASSERT_EQ(m_server->RemoveGroup(m_groupHandle, FALSE), OPC_S_INUSE);
  EXPECT_EQ(toolkit->AddPropertyItems(m_itemIDs[0].c_str(), 1, properties, &results, &errors), E_FAIL);
  EXPECT_EQ(toolkit->RemoveItems(2, handles, &errors), E_FAIL);
  EXPECT_EQ(errors, nullptr);
}

TEST_F(OPCGroupItemsTest, HandlesOfAnotherGroupAreInvalidInEveryMethod) {
  OPCHANDLE otherHandle = 0;
  CComPtr<IOPCItemMgt> other = NewGroup(L"Other", &otherHandle);
  // The handle is valid in its own group, so a method that accepted it would be reaching across
  // groups.
  OPCHANDLE theirs = Add(other, Definition(m_itemIDs[0]));
  ASSERT_NE(theirs, 0u);
  HRESULT* errors = nullptr;
  OPCHANDLE client = 5;
  VARTYPE type = VT_R8;
  FLOAT deadband = 5.0f;
  FLOAT* values = nullptr;
  CComQIPtr<IOPCItemDeadbandMgt> deadbands(m_group);
  // The lambdas capture by reference, so each call writes to the same errors variable that the
  // loop checks, frees and resets. The reset makes the next null check prove that a new array was
  // returned.
  const std::vector<std::function<HRESULT()>> calls = {
      [&] { return m_group->RemoveItems(1, &theirs, &errors); },
      [&] { return m_group->SetActiveState(1, &theirs, FALSE, &errors); },
      [&] { return m_group->SetClientHandles(1, &theirs, &client, &errors); },
      [&] { return m_group->SetDatatypes(1, &theirs, &type, &errors); },
      [&] { return deadbands->SetItemDeadband(1, &theirs, &deadband, &errors); },
      [&] { return deadbands->GetItemDeadband(1, &theirs, &values, &errors); },
      [&] { return deadbands->ClearItemDeadband(1, &theirs, &errors); }};
  for (size_t index = 0; index < calls.size(); ++index) {
    EXPECT_EQ(calls[index](), S_FALSE) << index;
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE) << index;
    CoTaskMemFree(errors);
    errors = nullptr;
  }
  // Only GetItemDeadband fills this array, so one release after the loop is enough.
  CoTaskMemFree(values);
  // The other group's item survived the attempt to remove it through the wrong group.
  EXPECT_EQ(TagClients(m_itemIDs[0]), 1);
}

TEST_F(OPCGroupItemsTest, RemovingAHandleTwiceInOneCall) {
  OPCHANDLE handle = Add(m_group, Definition(m_itemIDs[0]));
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(TagClients(m_itemIDs[0]), 1);
  // Entries take effect in order: the first removes the item, so the second finds no such handle.
  // The client must be given back just once.
  OPCHANDLE twice[] = {handle, handle};
  HRESULT* errors = nullptr;
  EXPECT_EQ(m_group->RemoveItems(2, twice, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  CoTaskMemFree(errors);
  EXPECT_EQ(TagClients(m_itemIDs[0]), 0);
}

// The subscription no longer knows the item (it answers E_INVALIDARG): the item still leaves the
// group, its handle and its tag's client go, and the entry carries the subscription's error.
TEST_F(OPCGroupItemsTest, RemoveItemsRemovesWhateverTheSubscriptionAnswers) {
  const OPCHANDLE handle = Add(m_group, Definition(m_itemIDs[0]));
  ASSERT_NE(handle, 0u);
  CComQIPtr<IKeldaDAGroup> group(m_group);
  ASSERT_TRUE(group);
  CComPtr<IKeldaDAItem> item;
  ASSERT_EQ(group->LookupItem(handle, &item), S_OK);
  CComPtr<IKeldaSubscription> subscription;
  ASSERT_EQ(group->GetSubscription(&subscription), S_OK);
  // Takes the item out of the subscription behind the group's back, so that the group's own
  // removal meets an error there.
  ASSERT_EQ(subscription->RemoveItem(item), S_OK);
  // Drops the test's reference, so it does not keep the item alive during the removal, and empties
  // the pointer for the later lookup.
  item.Release();

  OPCHANDLE handles[] = {handle};
  HRESULT* errors = nullptr;
  EXPECT_EQ(m_group->RemoveItems(1, handles, &errors), S_FALSE);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], E_INVALIDARG);
  CoTaskMemFree(errors);
  EXPECT_EQ(TagClients(m_itemIDs[0]), 0);
  // The error reported above did not keep the item in the group: its handle is already unknown, so
  // a retry can only fail.
  EXPECT_EQ(group->LookupItem(handle, &item), OPC_E_INVALIDHANDLE);
  EXPECT_EQ(m_group->RemoveItems(1, handles, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE);
  CoTaskMemFree(errors);
}

// An enumerator or a queued request may hold a removed item: it keeps its tag and its attributes,
// but is no longer the tag's client, neither for the scanner's counts nor for new values (which
// also drive the polling of a tag).
TEST_F(OPCGroupItemsTest, ARemovedItemThatIsStillHeldTakesNoPartInTheGroup) {
  const OPCHANDLE handle = Add(m_group, Definition(m_itemIDs[0]));
  ASSERT_NE(handle, 0u);
  CComQIPtr<IKeldaDAGroup> group(m_group);
  CComPtr<IKeldaDAItem> item;
  // This reference keeps the item object alive after the group lets go of it.
  ASSERT_EQ(group->LookupItem(handle, &item), S_OK);
  CComPtr<IKeldaComponent> component;
  _pOPCModule->FindComponent(0, &component);
  CComPtr<IKeldaScanner> scanner;
  ASSERT_TRUE(component && component->GetScanner(&scanner) == S_OK);
  DWORD requested = 0;
  // Read after the item was added, so the removal must lower it by exactly one.
  ASSERT_EQ(scanner->GetRequestedTagCount(&requested), S_OK);

  OPCHANDLE handles[] = {handle};
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_group->RemoveItems(1, handles, &errors), S_OK);
  CoTaskMemFree(errors);
  CComPtr<IKeldaTag> tag;
  ASSERT_EQ(item->GetTag(&tag), S_OK);
  OPCITEMATTRIBUTES attributes{};
  ASSERT_EQ(item->GetAttributes(&attributes), S_OK);
  EXPECT_STREQ(attributes.szItemID, m_itemIDs[0].c_str());
  EXPECT_EQ(attributes.hServer, handle);
  FreeItemAttributes(&attributes);

  EXPECT_EQ(TagClients(m_itemIDs[0]), 0);
  DWORD now = 0;
  ASSERT_EQ(scanner->GetRequestedTagCount(&now), S_OK);
  EXPECT_EQ(now, requested - 1);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  DWORD registered = 1;
  ASSERT_EQ(tag->GetTotalClientItemCount(&registered), S_OK);
  EXPECT_EQ(registered, 0u);
  CComVariant cached;
  WORD quality = 0;
  FILETIME stamp{};
  HRESULT error = S_OK;
  // The pending value is taken first, so a change left from before the removal cannot be mistaken
  // for the effect of the update below.
  ASSERT_EQ(item->TakeVQT(&cached, &quality, &stamp, &error), S_OK);  // as a pass of the group takes it
  GetCurrentFileTime(&stamp);
  const CComVariant value(42.0);
  // The new value goes straight into the tag's cache. An item still registered with the tag would
  // be marked as changed and would return 42.0.
  ASSERT_EQ(tag->UpdateCacheEntry(0, stamp, stamp, 0xC0, &value, S_OK), S_OK);
  BOOL changed = TRUE;
  EXPECT_EQ(item->GetChanged(&changed), S_OK);
  EXPECT_FALSE(changed);
  cached.Clear();
  ASSERT_EQ(item->GetVQT(&cached, &quality, &stamp, &error), S_OK);
  // The type is tested first because dblVal has a meaning only when the variant holds VT_R8.
  EXPECT_FALSE(cached.vt == VT_R8 && cached.dblVal == 42.0);
}

TEST_F(OPCGroupItemsTest, ItemDeadbands) {
  OPCHANDLE handle = Add(m_group, Definition(m_itemIDs[1]));
  ASSERT_NE(handle, 0u);
  CComQIPtr<IOPCItemDeadbandMgt> deadbands(m_group);
  FLOAT* values = nullptr;
  HRESULT* errors = nullptr;
  // Without a deadband the values array is still returned, with 0 in the entry. Only the error
  // tells this apart from a deadband that was set to 0.
  EXPECT_EQ(deadbands->GetItemDeadband(1, &handle, &values, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_DEADBANDNOTSET);
  EXPECT_EQ(values[0], 0.0f);
  CoTaskMemFree(values);
  CoTaskMemFree(errors);
  struct Case {
    FLOAT deadband;
    HRESULT expected;
  };
  // Both ends of the range 0 to 100 are accepted. NaN needs its own case because it compares false
  // with either bound, so a test for values outside the range would let it pass. The accepted 0
  // comes after 100 and before the refusals, so reading back 0 shows that no refused value was
  // stored.
  for (const Case& c : {Case{100.0f, S_OK}, Case{0.0f, S_OK}, Case{-0.5f, E_INVALIDARG}, Case{100.5f, E_INVALIDARG},
                        Case{std::numeric_limits<FLOAT>::quiet_NaN(), E_INVALIDARG},
                        Case{std::numeric_limits<FLOAT>::infinity(), E_INVALIDARG}}) {
    FLOAT deadband = c.deadband;
    EXPECT_EQ(deadbands->SetItemDeadband(1, &handle, &deadband, &errors), c.expected == S_OK ? S_OK : S_FALSE);
    EXPECT_EQ(errors[0], c.expected) << c.deadband;
    CoTaskMemFree(errors);
  }
  EXPECT_EQ(deadbands->GetItemDeadband(1, &handle, &values, &errors), S_OK);
  EXPECT_EQ(values[0], 0.0f);  // the last value that was taken
  CoTaskMemFree(values);
  CoTaskMemFree(errors);
  EXPECT_EQ(deadbands->ClearItemDeadband(1, &handle, &errors), S_OK);
  CoTaskMemFree(errors);
  // A second clear finds nothing to clear, so clearing removes the setting instead of storing 0.
  EXPECT_EQ(deadbands->ClearItemDeadband(1, &handle, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_DEADBANDNOTSET);
  CoTaskMemFree(errors);
}

TEST_F(OPCGroupItemsTest, CloneTakesTheItemsAndReleasingTheServerDropsThem) {
  ASSERT_NE(Add(m_group, Definition(m_itemIDs[0])), 0u);
  // An inactive item with a requested type is included to show that it holds a client and is
  // cloned like an active one.
  ASSERT_NE(Add(m_group, Definition(m_itemIDs[1], VT_R8, FALSE)), 0u);
  CComQIPtr<IOPCGroupStateMgt> state(m_group);
  CComPtr<IUnknown> clone;
  ASSERT_EQ(state->CloneGroup(L"Copy", IID_IOPCItemMgt, &clone), S_OK);
  EXPECT_EQ(TagClients(m_itemIDs[0]), 2);
  EXPECT_EQ(TagClients(m_itemIDs[1]), 2);

  // A second server stays alive so that the component and its tags can still be found. Without it,
  // TagClients could return 0 merely because the lookup failed.
  CComPtr<IOPCServer> keepRunning = CreateServer();
  // The test still holds pointers to both groups here, yet their items must let go of the tags:
  // the counts fall from 2 to 0.
  m_server.Release();
  EXPECT_EQ(TagClients(m_itemIDs[0]), 0);
  EXPECT_EQ(TagClients(m_itemIDs[1]), 0);
}

}  // namespace
}  // namespace quarnel::test
