// The internal counter items in a running runtime: added by item ID whether shown or not, read
// through their tags as the counted calls happen, and cleared by a write to "_ClearCounters"; a
// client browses, reads, subscribes to and clears them as to any item.
#include <string>
#include <vector>

#include "platform/com/ComVariant.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/process/OPCModule.h"
#include "tests/runtime/da/DAItemServicesScenario.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/runtime/da/RecordingDataSink.h"

namespace quarnel::test {
namespace {

// Follows the counters along two paths: the scanner's own tags, requested by item ID, and the OPC
// interfaces a client holds on the same server. A test that needs counters writes its settings
// before CreateServer. Values are mostly compared with a reading taken earlier in the same test,
// because calls made before it may have raised them already; exact small numbers are expected only
// after a clear. Tags requested from the scanner are handed back to it with ReleaseTagPublic
// before the test ends.
constexpr LPCWSTR kAddGroupItem = L"__Counters.OPC_DA_calls.OPCServer_IOPCServer_AddGroup";
constexpr LPCWSTR kClearItem = L"__Counters._ClearCounters";
constexpr LPCWSTR kClearedTimeItem = L"__Counters._CountersClearedDateTime";

class CounterItemsTest : public DAServerFixture {
 protected:
  // A failed lookup is recorded as a test failure, but the method still returns the pointer it
  // has, so callers need a running server first.
  static CComPtr<IKeldaScanner> Scanner() {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComPtr<IKeldaScanner> scanner;
    EXPECT_TRUE(component && component->GetScanner(&scanner) == S_OK && scanner);
    return scanner;
  }

  // The running scanner's tag of an item ID.
  static CComPtr<IKeldaTag> Tag(LPCWSTR itemID) {
    // The expectation does not stop the test, so the result can be null; callers check the pointer
    // before they read it. Dropping the CComPtr does not replace the ReleaseTagPublic that
    // balances this request.
    CComPtr<IKeldaTag> tag;
    EXPECT_EQ(Scanner()->RequestTagPublic(L"", itemID, &tag), S_OK) << itemID;
    return tag;
  }

  // Demands good quality (0xC0) on every read, so a tag that answers S_OK without a usable value
  // still fails the test.
  static CComVariant ReadValue(IKeldaTag* tag) {
    FILETIME stamp{};
    WORD quality = 0;
    CComVariant value;
    EXPECT_EQ(tag->Read(nullptr, 0, &stamp, &quality, &value), S_OK);
    EXPECT_EQ(quality, 0xC0);
    return value;
  }

  static ULONG ReadCounter(IKeldaTag* tag) {
    const CComVariant value = ReadValue(tag);
    // ulVal is one member of a union and means something only for VT_UI4, hence the type check
    // before it is returned.
    EXPECT_EQ(value.vt, VT_UI4);
    return value.ulVal;
  }

  // The item's result when a group adds it: rights and canonical type, or the error.
  static HRESULT AddToGroup(IOPCServer* server, LPCWSTR itemID, DWORD* rights, VARTYPE* type) {
    OPCHANDLE handle = 0;
    CComPtr<IUnknown> group;
    // The empty name lets the server choose one, so repeated calls on one server cannot collide on
    // a duplicate name. The group is not removed here; only this reference to it is dropped.
    HRESULT hr = AddGroup(server, L"", &handle, &group);
    if (FAILED(hr)) return hr;
    OPCITEMDEF definition{};
    definition.szAccessPath = const_cast<LPWSTR>(L"");
    definition.szItemID = const_cast<LPWSTR>(itemID);
    definition.bActive = TRUE;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    hr = CComQIPtr<IOPCItemMgt>(group)->AddItems(1, &definition, &results, &errors);
    // A refused item still leaves the call itself successful: with one unknown ID, AddItems gives
    // S_FALSE and the reason stands in errors[0], which becomes the result.
    if (SUCCEEDED(hr)) {
      hr = errors[0];
      *rights = results[0].dwAccessRights;
      *type = results[0].vtCanonicalDataType;
    }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return hr;
  }
};

// Nothing is written to CreateCounters here, so the refusal rests on the fixture's starting
// settings.
TEST_F(CounterItemsTest, WithoutTheSettingThereAreNoCounterItems) {
  CComPtr<IOPCServer> server = CreateServer();
  DWORD rights = 0;
  VARTYPE type = VT_EMPTY;
  EXPECT_EQ(AddToGroup(server, kAddGroupItem, &rights, &type), OPC_E_UNKNOWNITEMID);
}

TEST_F(CounterItemsTest, HiddenCountersAreAddedByItemIDWithTheirRightsAndTypes) {
  // ShowCounters stays unwritten, which makes this the hidden case: the items must resolve by ID
  // all the same.
  SetSettingDword("CreateCounters", 1);
  CComPtr<IOPCServer> server = CreateServer();
  const struct {
    LPCWSTR itemID;
    DWORD rights;
    VARTYPE type;
  } cases[] = {
      {kAddGroupItem, OPC_READABLE, VT_UI4},
      {kClearItem, OPC_WRITEABLE, VT_UI4},
      {kClearedTimeItem, OPC_READABLE, VT_DATE},
      {L"__Counters.CPP_object_counters.COPCScanner(Total)", OPC_READABLE, VT_UI4},
  };
  for (const auto& entry : cases) {
    DWORD rights = 0;
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(AddToGroup(server, entry.itemID, &rights, &type), S_OK) << entry.itemID;
    EXPECT_EQ(rights, entry.rights) << entry.itemID;
    EXPECT_EQ(type, entry.type) << entry.itemID;
  }
}

TEST_F(CounterItemsTest, ValuesFollowTheCountedCallsAndAWriteClearsThem) {
  SetSettingDword("CreateCounters", 1);
  SetSettingDword("ShowCounters", 1);
  CComPtr<IOPCServer> server = CreateServer();
  CComPtr<IKeldaTag> addGroups = Tag(kAddGroupItem);
  CComPtr<IKeldaTag> clear = Tag(kClearItem);
  CComPtr<IKeldaTag> cleared = Tag(kClearedTimeItem);
  CComPtr<IKeldaTag> scanners = Tag(L"__Counters.CPP_object_counters.COPCScanner");
  CComPtr<IKeldaTag> scannersTotal = Tag(L"__Counters.CPP_object_counters.COPCScanner(Total)");
  ASSERT_TRUE(addGroups && clear && cleared && scanners && scannersTotal);

  const ULONG before = ReadCounter(addGroups);
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> first, second;
  ASSERT_EQ(AddGroup(server, L"One", &handle, &first), S_OK);
  ASSERT_EQ(AddGroup(server, L"Two", &handle, &second), S_OK);
  EXPECT_EQ(ReadCounter(addGroups), before + 2);
  // Checks the tag against the same count fetched by its number, so a tag bound to the wrong
  // counter fails even if it moved by two.
  EXPECT_EQ(ReadCounter(addGroups), Counter(44));
  EXPECT_GE(ReadCounter(scanners), 1u);
  EXPECT_GE(ReadCounter(scannersTotal), ReadCounter(scanners));

  const CComVariant clearedBefore = ReadValue(cleared);
  ASSERT_EQ(clearedBefore.vt, VT_DATE);
  // The number written does not matter: 42 goes in and the counters read 0, so the write itself is
  // the command.
  const CComVariant anything(static_cast<LONG>(42));
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  EXPECT_EQ(clear->Write(nullptr, 0, now, 0xC0, &anything), S_OK);
  EXPECT_EQ(ReadCounter(addGroups), 0u);
  const CComVariant clearedAfter = ReadValue(cleared);
  ASSERT_EQ(clearedAfter.vt, VT_DATE);
  // Not strictly greater, because both times may fall within the same clock step.
  EXPECT_GE(clearedAfter.date, clearedBefore.date);
  // The process-wide instance counts are never cleared.
  EXPECT_GE(ReadCounter(scanners), 1u);
  CComPtr<IUnknown> third;
  ASSERT_EQ(AddGroup(server, L"Three", &handle, &third), S_OK);
  // Exactly 1 shows that counting starts again from zero and that the two groups added before the
  // clear no longer show.
  EXPECT_EQ(ReadCounter(addGroups), 1u);
  for (IKeldaTag* tag : {addGroups.p, clear.p, cleared.p, scanners.p, scannersTotal.p}) Scanner()->ReleaseTagPublic(tag);
}

// The item-ID enumerator that BrowseOPCItemIDs hands out counts every call under its own counter,
// on a clone as well and also when it refuses the call.
TEST_F(CounterItemsTest, ItemIDEnumeratorCountsEachOfItsCalls) {
  SetSettingDword("CreateCounters", 1);
  CComPtr<IOPCServer> server = CreateServer();
  AddMemoryItems({{L"Level", VT_R8}, {L"Flow", VT_I4}});
  const std::wstring prefix = L"__Counters.OPC_DA_calls.OPCEnumItemID_IEnumString_";
  // Counters 86 to 89 belong to Next, Skip, Reset and Clone in that order; the tags array must
  // keep the same order, since index i is checked against counter 86 + i.
  constexpr DWORD kFirstId = 86;
  CComPtr<IKeldaTag> tags[] = {Tag((prefix + L"Next").c_str()), Tag((prefix + L"Skip").c_str()),
                               Tag((prefix + L"Reset").c_str()), Tag((prefix + L"Clone").c_str())};
  const auto counts = [&] {
    std::vector<ULONG> values;
    for (DWORD i = 0; i < 4; ++i) {
      // A tag that could not be requested stands as 0, so the vector keeps its four places and the
      // indexes stay aligned.
      values.push_back(tags[i] ? ReadCounter(tags[i]) : 0);
      EXPECT_EQ(values.back(), Counter(kFirstId + i)) << "counter " << kFirstId + i;
    }
    return values;
  };

  CComQIPtr<IOPCBrowseServerAddressSpace> browse(server);
  ASSERT_TRUE(browse);
  LPENUMSTRING listed = nullptr;
  ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, L"Plant.*", VT_EMPTY, 0, &listed), S_OK);
  CComPtr<IEnumString> names;
  // Attach takes over the reference the call returned; an ordinary assignment would add a second
  // one and leak the enumerator.
  names.Attach(listed);
  // The baseline is taken once the enumerator exists, so only the calls below make up the
  // difference.
  const std::vector<ULONG> before = counts();

  LPOLESTR name = nullptr;
  ULONG fetched = 0;
  EXPECT_EQ(names->Next(1, &name, &fetched), S_OK);
  CoTaskMemFree(name);
  EXPECT_EQ(names->Next(1, nullptr, &fetched), E_INVALIDARG);
  // Two names were added and one is already fetched, so skipping five runs off the end and gives
  // S_FALSE; the call is counted regardless.
  EXPECT_EQ(names->Skip(5), S_FALSE);
  EXPECT_EQ(names->Reset(), S_OK);
  CComPtr<IEnumString> clone;
  ASSERT_EQ(names->Clone(&clone), S_OK);
  // The clone was taken just after Reset, so it starts at the first of the two names and can skip
  // one.
  EXPECT_EQ(clone->Skip(1), S_OK);
  EXPECT_EQ(clone->Reset(), S_OK);
  CComPtr<IEnumString> cloneOfClone;
  EXPECT_EQ(clone->Clone(&cloneOfClone), S_OK);

  const std::vector<ULONG> after = counts();
  // Next: one good call and one refused. Skip, Reset and Clone: one call on the first enumerator
  // and one on its clone. The clone of the clone is never called.
  const ULONG raised[] = {2, 2, 2, 2};
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[i] + raised[i]) << "counter " << kFirstId + i;
  for (IKeldaTag* tag : tags)
    if (tag) Scanner()->ReleaseTagPublic(tag);
}

// What an OPC client sees: the branch browsed by name, the values read and subscribed as they move
// with the calls they count, and a write to "_ClearCounters" through the group.
TEST_F(CounterItemsTest, AClientBrowsesReadsSubscribesAndClearsTheCounters) {
  SetSettingDword("CreateCounters", 1);
  SetSettingDword("ShowCounters", 1);
  CComPtr<IOPCServer> server = CreateServer();
  CComQIPtr<IOPCBrowse> browse(server);
  ASSERT_TRUE(browse);
  bool branchFound = false;
  for (const SBrowsedElement& element : BrowseElements(browse, L""))
    branchFound |= element.name == L"__Counters" && (element.flags & OPC_BROWSE_HASCHILDREN) != 0;
  EXPECT_TRUE(branchFound);
  bool itemFound = false;
  for (const SBrowsedElement& element : BrowseElements(browse, L"__Counters.OPC_DA_calls"))
    itemFound |= element.itemID == kAddGroupItem && (element.flags & OPC_BROWSE_ISITEM) != 0;
  EXPECT_TRUE(itemFound);

  OPCHANDLE groupHandle = 0;
  CComPtr<IUnknown> group;
  ASSERT_EQ(AddGroup(server, L"Counters", &groupHandle, &group), S_OK);
  CRecordingDataSink* sink = nullptr;
  CComPtr<IUnknown> sinkObject = CRecordingDataSink::Make(&sink);
  CComPtr<IConnectionPoint> point;
  const DWORD cookie = AdviseDataCallback(group, sinkObject, &point);
  OPCITEMDEF definitions[2] = {};
  const LPCWSTR itemIDs[] = {kAddGroupItem, kClearItem};
  for (int i = 0; i < 2; ++i) {
    definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
    definitions[i].szItemID = const_cast<LPWSTR>(itemIDs[i]);
    definitions[i].bActive = TRUE;
    // Client handles are 1 for the counter and 2 for the clear item; the callback records are
    // matched by this number, not by item ID.
    definitions[i].hClient = static_cast<OPCHANDLE>(i + 1);
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(CComQIPtr<IOPCItemMgt>(group)->AddItems(2, definitions, &results, &errors), S_OK);
  // The server handles are copied out because the result array is freed just below.
  OPCHANDLE counterItem = results[0].hServer;
  OPCHANDLE clearItem = results[1].hServer;
  CoTaskMemFree(results);
  CoTaskMemFree(errors);

  CComQIPtr<IOPCSyncIO> io(group);
  ASSERT_TRUE(io);
  const auto readCounter = [&] {
    OPCITEMSTATE* states = nullptr;
    HRESULT* readErrors = nullptr;
    // A device read goes past the group's cache, so the count is current and does not depend on
    // the update rate.
    EXPECT_EQ(io->Read(OPC_DS_DEVICE, 1, &counterItem, &states, &readErrors), S_OK);
    ULONG value = 0;
    if (states != nullptr) {
      EXPECT_EQ(states[0].wQuality, 0xC0);
      EXPECT_EQ(states[0].vDataValue.vt, VT_UI4);
      value = states[0].vDataValue.ulVal;
      VariantClear(&states[0].vDataValue);
    }
    CoTaskMemFree(states);
    CoTaskMemFree(readErrors);
    return value;
  };
  const ULONG before = readCounter();
  EXPECT_GE(before, 1u);  // this client's own AddGroup
  OPCHANDLE otherHandle = 0;
  CComPtr<IUnknown> other;
  ASSERT_EQ(AddGroup(server, L"Other", &otherHandle, &other), S_OK);
  EXPECT_EQ(readCounter(), before + 1);

  // The subscription delivers the counter's value once its channel has read it (the first update
  // may carry it still waiting for that read).
  bool delivered = false;
  // Takes the records one at a time in order of arrival: WaitFor(n) returns once the nth is there,
  // and the loop ends at the first match or when no further record comes.
  for (size_t calls = 1; !delivered && sink->WaitFor(calls); ++calls) {
    const SCallbackRecord record = sink->Records()[calls - 1];
    if (record.kind != ECallback::DataChange) continue;
    for (size_t i = 0; i < record.handles.size(); ++i)
      delivered |= record.handles[i] == 1 && record.values[i].vt == VT_UI4 && record.values[i].ulVal >= before;
  }
  EXPECT_TRUE(delivered);

  CComVariant anything(static_cast<LONG>(1));
  HRESULT* writeErrors = nullptr;
  ASSERT_EQ(io->Write(1, &clearItem, &anything, &writeErrors), S_OK);
  EXPECT_EQ(writeErrors[0], S_OK);
  CoTaskMemFree(writeErrors);
  EXPECT_EQ(readCounter(), 0u);
  HRESULT* refused = nullptr;
  CComVariant value(static_cast<LONG>(5));
  // The call gives S_FALSE because one item failed, and the reason is in that item's own error.
  EXPECT_EQ(io->Write(1, &counterItem, &value, &refused), S_FALSE) << "only _ClearCounters is writable";
  EXPECT_EQ(refused[0], OPC_E_BADRIGHTS);
  CoTaskMemFree(refused);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace quarnel::test
