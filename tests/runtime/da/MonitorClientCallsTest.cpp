// The calls the configurator's monitor makes of the DA server, with the answers it relies on: a
// change here breaks the monitor.
#include <string>

#include "tests/runtime/da/DAServerTestSupport.h"

namespace quarnel::test {
namespace {

using MonitorClientCallsTest = DAServerFixture;

TEST_F(MonitorClientCallsTest, AnUnnamedGroupTakesItemsAndGoesWithoutForce) {
  // The first server object starts the runtime, whose address space then takes the items.
  CComPtr<IOPCServer> server = CreateServer();
  ASSERT_TRUE(server);
  const std::vector<std::wstring> ids = AddMemoryItems({{L"Level", VT_R8}, {L"Flow", VT_I4}});
  ASSERT_EQ(ids.size(), 2u);

  // An empty name is the server's to make up; a rate the server revises is still a success.
  OPCHANDLE group = 0;
  DWORD revised = 0;
  CComPtr<IUnknown> unknown;
  const HRESULT added = server->AddGroup(L"", TRUE, 1, 0, nullptr, nullptr, 1033, &group, &revised,
                                           IID_IOPCItemMgt, &unknown);
  ASSERT_EQ(added, OPC_S_UNSUPPORTEDRATE);
  EXPECT_GT(revised, 1u);
  EXPECT_FALSE(GroupName(unknown).empty());
  CComQIPtr<IOPCItemMgt> items(unknown);
  CComQIPtr<IConnectionPointContainer> container(unknown);
  CComQIPtr<IOPCGroupStateMgt> state(unknown);
  ASSERT_TRUE(items && container && state);
  CComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);

  // One refused item: S_FALSE, its result zeroed, and no server handle 0 for the others.
  std::wstring known = ids[0];
  std::wstring unknownID = L"Plant.NoSuchItem";
  OPCITEMDEF defs[3]{};
  LPWSTR names[3] = {known.data(), unknownID.data(), const_cast<LPWSTR>(ids[1].c_str())};
  for (DWORD i = 0; i < 3; ++i) {
    defs[i].szAccessPath = const_cast<LPWSTR>(L"");
    defs[i].szItemID = names[i];
    defs[i].bActive = TRUE;
    defs[i].hClient = 100 + i;
    defs[i].vtRequestedDataType = VT_EMPTY;
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(items->AddItems(3, defs, &results, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_TRUE(FAILED(errors[1]));
  EXPECT_EQ(errors[2], S_OK);
  EXPECT_NE(results[0].hServer, 0u);
  EXPECT_NE(results[2].hServer, 0u);
  EXPECT_NE(results[0].hServer, results[2].hServer);
  EXPECT_EQ(results[1].hServer, 0u);
  EXPECT_EQ(results[1].vtCanonicalDataType, VT_EMPTY);
  EXPECT_EQ(results[1].dwAccessRights, 0u);
  const OPCHANDLE remove[2] = {results[0].hServer, results[2].hServer};
  for (DWORD i = 0; i < 3; ++i) CoTaskMemFree(results[i].pBlob);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  HRESULT* removeErrors = nullptr;
  EXPECT_EQ(items->RemoveItems(2, const_cast<OPCHANDLE*>(remove), &removeErrors), S_OK);
  CoTaskMemFree(removeErrors);

  // The monitor releases its group interfaces first, then removes the group without force.
  point.Release();
  state.Release();
  items.Release();
  unknown.Release();
  EXPECT_TRUE(SUCCEEDED(server->RemoveGroup(group, FALSE)));
  container.Release();
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  EXPECT_EQ(status->dwGroupCount, 0u);
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
}

TEST_F(MonitorClientCallsTest, ItemIdsComeFromTheRootAndStepsDown) {
  CComQIPtr<IOPCBrowseServerAddressSpace> browse(CreateServer());
  AddMemoryItems({{L"Level", VT_R8}});
  ASSERT_TRUE(browse);
  // Down first, so that the step to "" has somewhere to come back from.
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Plant"), S_OK);
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L""), S_OK);
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Plant"), S_OK);
  LPWSTR itemID = nullptr;
  ASSERT_EQ(browse->GetItemID(const_cast<LPWSTR>(L"Level"), &itemID), S_OK);
  EXPECT_STREQ(itemID, L"Plant.Level");
  CoTaskMemFree(itemID);
  itemID = nullptr;
  EXPECT_TRUE(FAILED(browse->GetItemID(const_cast<LPWSTR>(L"NoSuchItem"), &itemID)));
  EXPECT_EQ(itemID, nullptr);
}

}  // namespace
}  // namespace quarnel::test
