// The group enumerator: the server's groups without the hidden ones, as names or as groups, moved
// through with Next, Skip, Reset and Clone, and the scopes that list nothing.
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/util/CreateComObject.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/OPCEnumGroup.h"
#include "tests/runtime/da/DAServerTestSupport.h"

namespace quarnel::test {
namespace {

// The server holds four groups, added as Turbine, $$hidden, Boiler and Pump, so an enumerator made
// through it lists Boiler, Pump and Turbine. The tests fetch through the Next helper, which checks
// the answer and frees the names, or call the interfaces directly. m_groups keeps the groups in
// the order they were added, which the scope test relies on.
class OPCEnumGroupTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    OPCHANDLE handle = 0;
    for (LPCWSTR name : {L"Turbine", L"$$hidden", L"Boiler", L"Pump"}) {
      CComPtr<IUnknown> group;
      ASSERT_EQ(AddGroup(m_server, name, &handle, &group), S_OK);
      m_groups.push_back(group);
    }
  }
  // The references to the groups and the server go before the base fixture takes down what they
  // live in.
  void TearDown() override {
    m_groups.clear();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  CComPtr<IEnumString> AllNames(OPCENUMSCOPE scope = OPC_ENUM_ALL) {
    CComPtr<IEnumString> names;
    // The pointer written is the one for the interface asked for, although the parameter is typed
    // IUnknown, so it can go straight into a pointer of that interface.
    EXPECT_EQ(m_server->CreateGroupEnumerator(scope, IID_IEnumString, reinterpret_cast<IUnknown**>(&names)), S_OK);
    return names;
  }

  // Next(count): the names it gave, checking its answer and its fetched count.
  static std::vector<std::wstring> Next(IEnumString* names, ULONG count, HRESULT expected) {
    // The extra slot stays null unless the call writes beyond count, which the check after the
    // loop would show.
    std::vector<LPOLESTR> buffer(count + 1, nullptr);
    ULONG fetched = 99;
    EXPECT_EQ(names->Next(count, buffer.data(), &fetched), expected);
    std::vector<std::wstring> result;
    // The second bound keeps the loop inside the buffer when the call leaves fetched at 99 or
    // reports too many.
    for (ULONG index = 0; index < fetched && index < count; ++index) {
      result.emplace_back(buffer[index]);
      CoTaskMemFree(buffer[index]);
    }
    EXPECT_EQ(buffer[count], nullptr);  // nothing written past the count
    return result;
  }

  CComPtr<IOPCServer> m_server;
  std::vector<CComPtr<IUnknown>> m_groups;
};

using Names = std::vector<std::wstring>;

TEST_F(OPCEnumGroupTest, NamesInNameOrderWithoutHiddenGroupsAndPastTheEnd) {
  CComPtr<IEnumString> names = AllNames();
  ASSERT_TRUE(names);
  EXPECT_EQ(Next(names, 2, S_OK), (Names{L"Boiler", L"Pump"}));
  // Two are asked for and one is left: the name is still handed out, and S_FALSE says that there
  // were fewer than asked for.
  EXPECT_EQ(Next(names, 2, S_FALSE), (Names{L"Turbine"}));
  EXPECT_EQ(Next(names, 3, S_FALSE), Names{});
  // Zero of zero is a full answer, so it is S_OK even at the end.
  EXPECT_EQ(Next(names, 0, S_OK), Names{});
  EXPECT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(names->Skip(3), S_OK);
  EXPECT_EQ(names->Reset(), S_OK);
  // Skipping exactly the three names was S_OK; skipping five is S_FALSE and leaves the position at
  // the end, as the next fetch shows.
  EXPECT_EQ(names->Skip(5), S_FALSE);
  EXPECT_EQ(Next(names, 1, S_FALSE), Names{});
  // From position 3 a plain 32-bit addition would wrap to 2 and appear to lie inside the list.
  EXPECT_EQ(names->Skip(0xFFFFFFFF), S_FALSE);

  // A snapshot: a group added afterwards is not listed.
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> later;
  ASSERT_EQ(AddGroup(m_server, L"Aardvark", &handle, &later), S_OK);
  EXPECT_EQ(names->Reset(), S_OK);
  // Aardvark would come first in name order if the list were taken anew at Reset.
  EXPECT_EQ(Next(names, 10, S_FALSE), (Names{L"Boiler", L"Pump", L"Turbine"}));

  LPOLESTR one = nullptr;
  ULONG fetched = 7;
  EXPECT_EQ(names->Next(1, nullptr, &fetched), E_INVALIDARG);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(names->Next(1, &one, nullptr), S_OK);  // fetched may be left out
  EXPECT_STREQ(one, L"Boiler");
  CoTaskMemFree(one);
}

TEST_F(OPCEnumGroupTest, GroupsAndClonesContinueWhereTheOriginalStands) {
  CComPtr<IEnumUnknown> groups;
  ASSERT_EQ(m_server->CreateGroupEnumerator(OPC_ENUM_PRIVATE, IID_IEnumUnknown, reinterpret_cast<IUnknown**>(&groups)),
            S_OK);
  IUnknown* first[2] = {};
  ULONG fetched = 0;
  ASSERT_EQ(groups->Next(1, first, &fetched), S_OK);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(GroupName(first[0]), L"Boiler");
  // Each group comes with a reference that belongs to the caller; the raw array does not release
  // it.
  first[0]->Release();

  CComPtr<IEnumUnknown> clone, cloneOfClone;
  // The clone starts at position 1, after Boiler, so two of the three groups it is asked for
  // remain.
  ASSERT_EQ(groups->Clone(&clone), S_OK);
  ASSERT_EQ(clone->Clone(&cloneOfClone), S_OK);
  for (IEnumUnknown* copy : {clone.p, cloneOfClone.p}) {
    IUnknown* rest[3] = {};
    ASSERT_EQ(copy->Next(3, rest, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(GroupName(rest[0]), L"Pump");
    EXPECT_EQ(GroupName(rest[1]), L"Turbine");
    rest[0]->Release();
    rest[1]->Release();
  }
  // The clones moved on their own; the original still stands after its first group.
  IUnknown* second = nullptr;
  ASSERT_EQ(groups->Next(1, &second, &fetched), S_OK);
  EXPECT_EQ(GroupName(second), L"Pump");
  second->Release();

  // One enumerator answers both interfaces, each counted on its own.
  CComPtr<IEnumString> names;
  // Both interfaces share one position. Boiler and Pump have been fetched as groups, so the clone
  // of the name side starts at Turbine.
  ASSERT_EQ(groups->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(&names)), S_OK);
  CComPtr<IEnumString> namesClone;
  ASSERT_EQ(names->Clone(&namesClone), S_OK);
  EXPECT_EQ(Next(namesClone, 1, S_OK), Names{L"Turbine"});
  // One call before the cloning, one on each of the two clones and one on the original afterwards.
  EXPECT_EQ(Counter(78), 4u);  // IEnumUnknown::Next
  EXPECT_EQ(Counter(81), 2u);  // IEnumUnknown::Clone
  EXPECT_EQ(Counter(82), 1u);  // IEnumString::Next
  EXPECT_EQ(Counter(85), 1u);  // IEnumString::Clone
}

TEST_F(OPCEnumGroupTest, ScopesOfTheEnumeratorItself) {
  CComPtr<IKeldaEnumGroup> enumerator;
  ASSERT_EQ(CreateComObject<COPCEnumGroup>(&enumerator), S_OK);
  std::vector<CComPtr<IKeldaDAGroup>> held;
  // The references are held here, because the array for SetGroups consists of raw pointers.
  for (IUnknown* group : m_groups) held.emplace_back(CComQIPtr<IKeldaDAGroup>(group));
  std::vector<IKeldaDAGroup*> groups(held.begin(), held.end());
  ASSERT_EQ(enumerator->SetGroups(static_cast<DWORD>(groups.size()), groups.data()), S_OK);
  CComQIPtr<IEnumString> names(enumerator);
  ASSERT_TRUE(names);

  LPOLESTR name = nullptr;
  ULONG fetched = 5;
  EXPECT_EQ(names->Next(1, &name, &fetched), E_FAIL);  // no scope yet
  EXPECT_EQ(fetched, 0u);
  // The valid scopes run from 1 to 6, so 0 and 7 are the nearest values outside on either side.
  EXPECT_EQ(enumerator->SetScope(0), E_INVALIDARG);
  EXPECT_EQ(enumerator->SetScope(7), E_INVALIDARG);

  for (DWORD scope : {OPC_ENUM_PUBLIC_CONNECTIONS, OPC_ENUM_PUBLIC}) {
    ASSERT_EQ(enumerator->SetScope(scope), S_OK);
    EXPECT_EQ(Next(names, 3, S_FALSE), Names{}) << scope;
    EXPECT_EQ(Next(names, 0, S_OK), Names{}) << scope;
    // In these scopes a skip of any length tested succeeds, unlike the skip past the end of a
    // scope that lists groups.
    EXPECT_EQ(names->Skip(10), S_OK) << scope;
  }
  ASSERT_EQ(enumerator->SetScope(OPC_ENUM_ALL_CONNECTIONS), S_OK);
  EXPECT_EQ(names->Reset(), S_OK);
  // The groups were handed in unsorted and with $$hidden among them: the enumerator drops the
  // hidden one itself but does not sort.
  EXPECT_EQ(Next(names, 3, S_OK), (Names{L"Turbine", L"Boiler", L"Pump"}));  // the order given
}

TEST_F(OPCEnumGroupTest, ThreadsShareOneEnumeratorWhileGroupsComeAndGo) {
  CComPtr<IEnumString> names = AllNames();
  ASSERT_TRUE(names);
  constexpr int kRounds = 100;
  // Where the shared position stands depends on the other thread; only what was fetched is freed.
  auto fetch = [](IEnumString* enumerator, ULONG count) {
    // The buffer has room for eight, so count must not be larger; the callers pass 2 and 8.
    LPOLESTR taken[8] = {};
    ULONG fetched = 0;
    enumerator->Next(count, taken, &fetched);
    for (ULONG index = 0; index < fetched; ++index) CoTaskMemFree(taken[index]);
  };
  auto client = [&] {
    for (int round = 0; round < kRounds; ++round) {
      names->Reset();
      fetch(names, 2);
      CComPtr<IEnumString> clone;
      if (names->Clone(&clone) == S_OK) fetch(clone, 8);
    }
  };
  std::thread first(client), second(client);
  for (int round = 0; round < kRounds; ++round) {
    OPCHANDLE handle = 0;
    CComPtr<IUnknown> extra;
    ASSERT_EQ(AddGroup(m_server, L"Extra", &handle, &extra), S_OK);
    // Forced, since extra still holds a reference to the group at this point.
    ASSERT_EQ(m_server->RemoveGroup(handle, TRUE), S_OK);
  }
  first.join();
  second.join();
  EXPECT_EQ(names->Reset(), S_OK);
  // Eight are asked for and three come, hence S_FALSE. Extra never shows up, because the
  // enumerator keeps the list it was made with.
  EXPECT_EQ(Next(names, 8, S_FALSE), (Names{L"Boiler", L"Pump", L"Turbine"}));
}

}  // namespace
}  // namespace quarnel::test
