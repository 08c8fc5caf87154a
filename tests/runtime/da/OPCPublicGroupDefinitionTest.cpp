// Public group definitions: the group a definition makes in a server object, with its defaults,
// its items (unknown ones left out) and the background-client mark.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/tags/IKeldaActivation.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaSubscription.h"
#include "runtime/da/OPCPublicGroupDefinition.h"
#include "runtime/da/OPCPublicItemDefinition.h"
#include "tests/runtime/da/DAServerTestSupport.h"

namespace quarnel::test {
namespace {

// Fixture holding a server object and one fresh, empty definition for each test. The tests fill
// the definition, let CreateGroup turn it into a real group of m_server, and then check that group
// through its published interfaces rather than the definition itself.
class OPCPublicGroupDefinitionTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    ASSERT_EQ(CreateComObject<COPCPublicGroupDefinition>(&m_definition), S_OK);
  }
  // The reverse of SetUp: both references go before the base class takes down what it set up, so
  // none of the test's objects is still held by then.
  void TearDown() override {
    m_definition.Release();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  // Builds one item definition. The default type VT_EMPTY asks for no conversion and has the value
  // 0, which is the trailing 0 in the texts of ItemsOf, as in "Plant.Count active 0".
  static CComPtr<IKeldaPublicItemDefinition> Item(LPCWSTR itemID, BOOL active = TRUE, VARTYPE type = VT_EMPTY) {
    CComPtr<IKeldaPublicItemDefinition> item;
    EXPECT_EQ(CreateComObject<COPCPublicItemDefinition>(&item), S_OK);
    item->SetItemID(itemID);
    item->SetActive(active);
    item->SetRequestedDataType(type);
    return item;
  }

  CComPtr<IOPCServer> m_server;
  CComPtr<IKeldaPublicGroupDefinition> m_definition;
};

TEST_F(OPCPublicGroupDefinitionTest, UnchangedDefinitionMakesAnActiveGroupOfTheDefaults) {
  ASSERT_EQ(m_definition->SetName(L"Defaults"), S_OK);
  DWORD handle = 0;
  CComPtr<IOPCItemMgt> group;
  ASSERT_EQ(m_definition->CreateGroup(m_server, &handle, &group), S_OK);
  EXPECT_NE(handle, 0u);
  CComQIPtr<IOPCGroupStateMgt> state(group);
  ASSERT_TRUE(state);
  // Bias, deadband and client handle start at values that differ from the defaults expected below
  // (-1, -1 and 9 against 0), so a GetState that left one of them unwritten would fail the test.
  DWORD rate = 0, locale = 0;
  BOOL active = FALSE;
  LPWSTR name = nullptr;
  LONG bias = -1;
  FLOAT deadband = -1.0F;
  OPCHANDLE client = 9, server = 0;
  ASSERT_EQ(state->GetState(&rate, &active, &name, &bias, &deadband, &locale, &client, &server), S_OK);
  EXPECT_STREQ(name, L"Defaults");
  CoTaskMemFree(name);
  EXPECT_EQ(rate, 1000u);
  EXPECT_TRUE(active);
  EXPECT_EQ(bias, 0);
  EXPECT_EQ(deadband, 0.0F);
  EXPECT_EQ(locale, 0x800u);
  EXPECT_EQ(client, 0u);
  EXPECT_EQ(server, handle);
  EXPECT_TRUE(ItemsOf(group).empty());
  // Not a background client unless the definition says so.
  CComPtr<IKeldaSubscription> subscription;
  ASSERT_EQ(CComQIPtr<IKeldaDAGroup>(group)->GetSubscription(&subscription), S_OK);
  EXPECT_EQ(CComQIPtr<IKeldaActivation>(subscription)->IsBackgroundClient(), S_FALSE);
  // A second group of the same name is the server's refusal, passed on.
  CComPtr<IOPCItemMgt> again;
  EXPECT_EQ(m_definition->CreateGroup(m_server, &handle, &again), OPC_E_DUPLICATENAME);
  EXPECT_EQ(again, nullptr);
}

TEST_F(OPCPublicGroupDefinitionTest, ItemsThatCannotBeAddedAreLeftOutAndTheBackgroundMarkIsSet) {
  const auto itemIDs = AddMemoryItems({{L"Level", VT_R8}, {L"Count", VT_I4}});
  ASSERT_EQ(itemIDs.size(), 2u);
  CComPtr<IKeldaPublicItemDefinition> level = Item(itemIDs[0].c_str(), FALSE, VT_R4);
  ASSERT_EQ(m_definition->AddItem(level), S_OK);
  ASSERT_EQ(m_definition->AddItem(level), S_OK);  // held once
  // AddItem accepts an ID that names nothing. The item drops out only in CreateGroup, which still
  // returns S_OK for the rest.
  ASSERT_EQ(m_definition->AddItem(Item(L"No.Such.Item")), S_OK);
  ASSERT_EQ(m_definition->AddItem(Item(itemIDs[1].c_str())), S_OK);
  ASSERT_EQ(m_definition->SetName(L"$BackgroundPoll_0000000250"), S_OK);
  ASSERT_EQ(m_definition->SetUpdateRate(250), S_OK);
  ASSERT_EQ(m_definition->SetBackgroundClient(TRUE), S_OK);

  DWORD handle = 0;
  CComPtr<IOPCItemMgt> group;
  ASSERT_EQ(m_definition->CreateGroup(m_server, &handle, &group), S_OK);
  std::vector<std::wstring> items = ItemsOf(group);
  // Sorted because the order of the group's items is not what is tested. Plant.Level shows the
  // requested VT_R4, not the VT_R8 the item was made with.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::wstring>{L"Plant.Count active 0",
                                              L"Plant.Level inactive " + std::to_wstring(VT_R4)}));
  CComPtr<IKeldaSubscription> subscription;
  ASSERT_EQ(CComQIPtr<IKeldaDAGroup>(group)->GetSubscription(&subscription), S_OK);
  // S_OK and S_FALSE are both success codes, so the answer is compared exactly; SUCCEEDED could
  // not tell yes from no.
  EXPECT_EQ(CComQIPtr<IKeldaActivation>(subscription)->IsBackgroundClient(), S_OK);
}

}  // namespace
}  // namespace quarnel::test
