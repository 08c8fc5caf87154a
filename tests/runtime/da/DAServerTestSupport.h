#pragma once
// The runtime started inside the test process, with DA server objects created as a client creates
// them (CoCreateInstance), every trace level written and the component's counters at hand.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/da/OPCGroup.h"
#include "runtime/quarnel.h"
#include "tests/runtime/da/TypedConfiguration.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TraceCapture.h"

namespace quarnel::test {

inline void SetSettingDword(const char* name, DWORD value, const char* subkey = nullptr) {
  std::string path = "SOFTWARE\\Brevant\\Ardentis and Ardentis";
  if (subkey != nullptr) path += std::string("\\") + subkey;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

class DAServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingDword("Level", 0, "Trace");
    SetSettingDword("ConfigurationUpdateRate", 60000);
    ASSERT_EQ(QuarnelStartInProcess(), S_OK);
    UseTypedConfiguration();
  }
  void TearDown() override {
    QuarnelStopInProcess();
    RestoreCreators();
  }

  static CComPtr<IOPCServer> CreateServer() {
    CComPtr<IOPCServer> server;
    EXPECT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                               reinterpret_cast<void**>(&server)),
              S_OK);
    return server;
  }

  // The component's call counter of an id; the runtime must be running.
  static ULONG Counter(DWORD id) {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComQIPtr<IKeldaComponentManager> manager(static_cast<IUnknown*>(component.p));
    ULONG value = 0;
    EXPECT_TRUE(manager && manager->get_Counter(static_cast<LONG>(id), &value) == S_OK);
    return value;
  }

  // A group with the default settings of a client: active, 100 ms, client handle 7.
  static HRESULT AddGroup(IOPCServer* server, LPCWSTR name, OPCHANDLE* handle, IUnknown** group,
                          DWORD rate = 100, FLOAT* deadband = nullptr, DWORD* revised = nullptr) {
    DWORD ignored = 0;
    return server->AddGroup(name, TRUE, rate, 7, nullptr, deadband, 0x409, handle, revised != nullptr ? revised : &ignored,
                            IID_IUnknown, group);
  }

  // The running runtime's memory address space, or null.
  static CComPtr<IKeldaMemoryAS> RunningMemoryAS() {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComPtr<IKeldaConfiguration> configuration;
    CComPtr<IKeldaAddressSpace> space;
    EXPECT_TRUE(component && component->GetConfiguration(&configuration) == S_OK && configuration);
    if (!configuration || configuration->GetAddressSpace(&space) != S_OK) return nullptr;
    return CComQIPtr<IKeldaMemoryAS>(space);
  }

  // The leaf of an item ID in the running runtime's address space, or null.
  static CComPtr<IKeldaMemoryLeaf> FindRunningLeaf(const std::wstring& itemID) {
    CComPtr<IKeldaMemoryAS> memory = RunningMemoryAS();
    CComPtr<IKeldaMemoryLeaf> leaf;
    if (memory) memory->FindLeaf(itemID.c_str(), &leaf);
    return leaf;
  }

  // Memory data items "Plant.<name>" of the given canonical types in the running runtime's address
  // space (as a configuration would load them); their item IDs.
  static std::vector<std::wstring> AddMemoryItems(const std::vector<std::pair<std::wstring, VARTYPE>>& items) {
    CComPtr<IKeldaMemoryAS> memory = RunningMemoryAS();
    CComPtr<IKeldaMemoryRoot> root;
    if (!memory || memory->GetRoot(&root) != S_OK) return {};
    CComObject<COPCMemoryFolder>* folder = nullptr;
    EXPECT_EQ(CComObject<COPCMemoryFolder>::CreateInstance(&folder), S_OK);
    CComPtr<IKeldaMemoryBranch> plant(folder);
    folder->SetName(L"Plant");
    EXPECT_EQ(CComQIPtr<IKeldaMemoryBranch>(root)->AddBranch(plant), S_OK);
    std::vector<std::wstring> itemIDs;
    for (const auto& [name, type] : items) {
      CComObject<COPCMemoryDataItem>* item = nullptr;
      EXPECT_EQ(CComObject<COPCMemoryDataItem>::CreateInstance(&item), S_OK);
      CComPtr<IKeldaMemoryLeaf> leaf(item);
      item->SetName(name.c_str());
      EXPECT_EQ(leaf->SetDataType(FALSE, type), S_OK);
      EXPECT_EQ(plant->AddLeaf(leaf), S_OK);
      itemIDs.push_back(L"Plant." + name);
    }
    return itemIDs;
  }

  // The item ID of an item's property, as the server looks it up (empty when it has none).
  static std::wstring PropertyItemID(IOPCServer* server, const std::wstring& itemID, DWORD propertyId) {
    CComQIPtr<IOPCItemProperties> properties(server);
    LPWSTR* itemIDs = nullptr;
    HRESULT* errors = nullptr;
    std::wstring text;
    if (properties && properties->LookupItemIDs(const_cast<LPWSTR>(itemID.c_str()), 1, &propertyId, &itemIDs,
                                                &errors) == S_OK) {
      text = itemIDs[0];
      CoTaskMemFree(itemIDs[0]);
    }
    CoTaskMemFree(itemIDs);
    CoTaskMemFree(errors);
    return text;
  }

  TempRegistry m_registry;
  TraceCapture m_trace;
};

// A group's name and active state as its client reads them; empty and inactive when they cannot be read.
struct SGroupState {
  std::wstring name;
  bool active = false;
};
inline SGroupState GroupState(IUnknown* group) {
  CComQIPtr<IOPCGroupStateMgt> state(group);
  DWORD rate = 0;
  BOOL active = FALSE;
  LPWSTR name = nullptr;
  LONG bias = 0;
  FLOAT deadband = 0;
  DWORD locale = 0;
  OPCHANDLE client = 0, server = 0;
  if (!state || state->GetState(&rate, &active, &name, &bias, &deadband, &locale, &client, &server) != S_OK) return {};
  SGroupState read{name, active != FALSE};
  CoTaskMemFree(name);
  return read;
}

inline std::wstring GroupName(IUnknown* group) { return GroupState(group).name; }

// The item IDs, activity and requested types of a group's items, as its item enumerator lists them.
inline std::vector<std::wstring> ItemsOf(IOPCItemMgt* group) {
  CComPtr<IEnumOPCItemAttributes> enumerator;
  std::vector<std::wstring> items;
  if (group == nullptr ||
      group->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(&enumerator)) != S_OK)
    return items;
  OPCITEMATTRIBUTES* attributes = nullptr;
  ULONG fetched = 0;
  enumerator->Next(100, &attributes, &fetched);
  for (ULONG index = 0; index < fetched; ++index) {
    items.push_back(std::wstring(attributes[index].szItemID) + (attributes[index].bActive ? L" active " : L" inactive ") +
                    std::to_wstring(attributes[index].vtRequestedDataType));
    FreeItemAttributes(&attributes[index]);
  }
  CoTaskMemFree(attributes);
  return items;
}

// The group object behind a client's interface of it, for the bodies no interface offers.
inline COPCGroup* GroupObject(IUnknown* group) {
  CComQIPtr<IKeldaDAGroup> toolkit(group);
  return toolkit ? static_cast<COPCGroup*>(static_cast<IKeldaDAGroupEntry*>(toolkit.p)) : nullptr;
}

}  // namespace quarnel::test
