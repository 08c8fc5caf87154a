// The counter items seen through browsing and the item properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/values/OPCStructUtils.h"
#include "tests/runtime/addressspace/MemoryASTestSupport.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

// Checks that counter items answer the browse and property calls of the address space as ordinary
// items do. Each test first calls Rebuild, which puts a fake configuration with counters switched
// on in place and initialises the address space under it. The tests then read the root listing,
// the available properties and the property values, freeing what each call allocated.
class CounterPropertiesTest : public MemoryASTest {
 protected:
  void Rebuild(DWORD show) {
    CComObject<CFakeConfiguration>* configuration = nullptr;
    ASSERT_EQ(CComObject<CFakeConfiguration>::CreateInstance(&configuration), S_OK);
    m_configuration = configuration;
    configuration->createCounters = 1;
    configuration->showCounters = show;
    // The configuration has to be in place before Initialize, because its settings decide about
    // the counter tree.
    ASSERT_EQ(m_as->SetConfiguration(configuration), S_OK);
    ASSERT_EQ(m_as->Initialize(), S_OK);
  }
  void TearDown() override { m_as->SetConfiguration(nullptr); }

  // The names Browse lists at the root.
  std::vector<std::wstring> RootNames() {
    LPWSTR point = nullptr;
    BOOL more = FALSE;
    DWORD count = 0;
    OPCBROWSEELEMENT* elements = nullptr;
    EXPECT_EQ(m_as->Browse(nullptr, &point, 0, OPC_BROWSE_FILTER_ALL, nullptr, nullptr, FALSE, FALSE, 0, nullptr,
                           &more, &count, &elements),
              S_OK);
    std::vector<std::wstring> names;
    // The names are copied because the elements and their strings are freed right after the loop.
    for (DWORD i = 0; i < count; ++i) names.emplace_back(elements[i].szName);
    COPCAddressSpace::FreeBrowseElements(count, elements);
    return names;
  }

  CComPtr<IKeldaConfiguration> m_configuration;
};

TEST_F(CounterPropertiesTest, CounterItemsListTheLightLeafPropertiesInTheirOwnTypes) {
  Rebuild(0);
  EXPECT_TRUE(RootNames().empty());  // hidden, yet reached by item ID
  const struct {
    LPCWSTR itemID;
    VARTYPE type;
    LONG rights;
  } cases[] = {
      {L"__Counters.OPC_DA_calls.OPCServer_IOPCServer_AddGroup", VT_UI4, OPC_READABLE},
      {L"__Counters._CountersClearedDateTime", VT_DATE, OPC_READABLE},
      {L"__Counters._ClearCounters", VT_UI4, OPC_WRITEABLE},
  };
  for (const auto& c : cases) {
    // The property calls take a writable string, so the literal is copied first.
    std::wstring itemID(c.itemID);
    DWORD count = 0;
    DWORD* ids = nullptr;
    LPWSTR* descriptions = nullptr;
    VARTYPE* types = nullptr;
    ASSERT_EQ(m_as->QueryAvailableProperties(itemID.data(), &count, &ids, &descriptions, &types), S_OK);
    EXPECT_EQ(std::vector<DWORD>(ids, ids + count),
              (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8, 100, 5000, 5001, 5002, 5003, 5008}));
    // Index 1 is property 2, the item value, so its type is that of the item itself. Index 4 below
    // is property 5, the access rights.
    EXPECT_EQ(types[1], c.type);
    EXPECT_STREQ(descriptions[4], L"Item Access Rights");
    // Each description is an allocation of its own and must go before the array that points to it.
    for (DWORD i = 0; i < count; ++i) CoTaskMemFree(descriptions[i]);
    CoTaskMemFree(ids);
    CoTaskMemFree(descriptions);
    CoTaskMemFree(types);

    LPWSTR itemIDs[] = {itemID.data()};
    DWORD wanted[] = {OPC_PROPERTY_ACCESS_RIGHTS, 5001};
    OPCITEMPROPERTIES* lists = nullptr;
    ASSERT_EQ(m_as->GetProperties(1, itemIDs, TRUE, 2, wanted, &lists), S_OK);
    EXPECT_EQ(lists[0].pItemProperties[0].vValue.lVal, c.rights);
    // Property 5001 is the plain name, the part after the last dot: "__Counters._ClearCounters"
    // gives "_ClearCounters".
    EXPECT_STREQ(lists[0].pItemProperties[1].vValue.bstrVal, itemID.substr(itemID.rfind(L'.') + 1).c_str());
    COPCAddressSpace::FreeItemProperties(&lists[0]);
    CoTaskMemFree(lists);
  }
}

TEST_F(CounterPropertiesTest, ShownCountersAreBrowsedLikeAnyBranch) {
  Rebuild(1);
  // Nothing else was added to this address space, so the counter tree is the single root entry.
  EXPECT_EQ(RootNames(), std::vector<std::wstring>{L"__Counters"});
}

}  // namespace
}  // namespace quarnel::test
