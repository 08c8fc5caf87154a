/*
 * Drives one server from no groups at all through a fixed sequence, handing over partway to the
 * enumerator steps, which need exactly the three groups built by then, and to the item steps,
 * which work on the group first added without a name. Later expectations rest on earlier calls:
 * names, group counts and handles shift if a step is added or moved. On entry the server must be
 * running and empty; at the end one group, the clone, remains. A failed ASSERT in a helper leaves
 * only that helper, and the caller goes on.
 */
#pragma once
// What an OPC DA client does with the server, written once and run by a client in the server's
// process and by one in a process of its own: status, common interface, groups (named and
// unnamed, found, renamed, changed, cloned, removed), items of a group (added, validated, changed,
// removed) with the result codes the server answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opc/opccomn.h"
#include "opc/opcda.h"
#include "platform/com/ComPtr.h"
#include "platform/com/objbase.h"

namespace quarnel::test {

struct SScenarioGroupState {
  DWORD rate = 0;
  BOOL active = FALSE;
  std::wstring name;
  FLOAT deadband = 0;
  OPCHANDLE client = 0;
};

// Reads the state through IOPCGroupStateMgt, whichever interface the caller holds. If the group
// does not offer it, the failure is recorded and the defaults come back, so later comparisons fail
// without a crash.
inline SScenarioGroupState ScenarioGroupState(IUnknown* group) {
  SScenarioGroupState state;
  CComPtr<IOPCGroupStateMgt> manager;
  EXPECT_EQ(group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&manager)), S_OK);
  if (!manager) return state;
  LPWSTR name = nullptr;
  LONG bias = 0;
  DWORD locale = 0;
  OPCHANDLE server = 0;
  EXPECT_EQ(manager->GetState(&state.rate, &state.active, &name, &bias, &state.deadband, &locale, &state.client,
                              &server),
            S_OK);
  if (name != nullptr) state.name = name;
  // The server allocated the name for the caller; it is freed only after the copy into the
  // wstring.
  CoTaskMemFree(name);
  return state;
}

inline DWORD ScenarioGroupCount(IOPCServer* server) {
  OPCSERVERSTATUS* status = nullptr;
  EXPECT_EQ(server->GetStatus(&status), S_OK);
  // No scenario reaches this number of groups, so a failed status call cannot pass for a real
  // count.
  if (status == nullptr) return 0xFFFFFFFF;
  const DWORD count = status->dwGroupCount;
  // The vendor text is a separate allocation and has to go before the structure that points to it.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
  return count;
}

// Items of one group: an unknown item ID and, when the server has them, known items (each an
// analog or numeric item), added, validated, changed and removed with per-item results.
inline void RunItemScenario(IUnknown* group, const std::vector<std::wstring>& knownItemIDs) {
  CComPtr<IOPCItemMgt> items;
  ASSERT_EQ(group->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&items)), S_OK);
  std::vector<OPCITEMDEF> definitions;
  std::wstring unknown = L"No.Such.Item";
  std::wstring empty;
  // The unknown item always takes index 0; the checks below rely on it and start their loops for
  // the known items at 1.
  for (const std::wstring* id : {&unknown}) {
    OPCITEMDEF definition{};
    definition.szAccessPath = empty.data();
    definition.szItemID = const_cast<LPWSTR>(id->c_str());
    definition.bActive = TRUE;
    definition.hClient = 100;
    definitions.push_back(definition);
  }
  for (const std::wstring& id : knownItemIDs) {
    OPCITEMDEF definition{};
    definition.szAccessPath = empty.data();
    definition.szItemID = const_cast<LPWSTR>(id.c_str());
    definition.bActive = TRUE;
    // The size already includes the unknown item, so the first known item gets 101 + 1 = 102 and
    // the next 103.
    definition.hClient = 101 + static_cast<OPCHANDLE>(definitions.size());
    definitions.push_back(definition);
  }
  const DWORD count = static_cast<DWORD>(definitions.size());

  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  // One bad item is enough for S_FALSE, so this holds with no known items too; the loop below then
  // simply does not run.
  ASSERT_EQ(items->ValidateItems(count, definitions.data(), FALSE, &results, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_UNKNOWNITEMID);
  for (DWORD index = 1; index < count; ++index) {
    EXPECT_EQ(errors[index], S_OK);
    // Validation creates nothing, so there is no server handle to hand out yet.
    EXPECT_EQ(results[index].hServer, 0u);
    EXPECT_NE(results[index].vtCanonicalDataType, VT_EMPTY);
  }
  CoTaskMemFree(results);
  CoTaskMemFree(errors);

  ASSERT_EQ(items->AddItems(count, definitions.data(), &results, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(results[0].hServer, 0u);
  EXPECT_EQ(results[0].vtCanonicalDataType, VT_EMPTY);
  std::vector<OPCHANDLE> handles;
  for (DWORD index = 1; index < count; ++index) {
    EXPECT_EQ(errors[index], S_OK);
    EXPECT_NE(results[index].hServer, 0u);
    handles.push_back(results[index].hServer);
  }
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  const OPCHANDLE bogus = 0xFFFFFF00;
  // The made-up handle goes last, so every call below has at least one entry to refuse and its
  // place is always handleCount - 1.
  handles.push_back(bogus);
  const DWORD handleCount = static_cast<DWORD>(handles.size());

  // Every per-handle method answers for each handle; the unknown one is refused alone.
  auto expectEntries = [&](HRESULT call, HRESULT known) {
    // The call has already run when this body starts, since it is an argument, and errors is
    // captured by reference, so the array just filled is the one checked. With two known items,
    // entries 0 and 1 must equal the expected code and entry 2 must be an invalid handle. The
    // array is then freed and nulled for the next call.
    EXPECT_EQ(call, S_FALSE);
    if (errors == nullptr) return;
    for (DWORD index = 0; index + 1 < handleCount; ++index) EXPECT_EQ(errors[index], known) << index;
    EXPECT_EQ(errors[handleCount - 1], OPC_E_INVALIDHANDLE);
    CoTaskMemFree(errors);
    errors = nullptr;
  };
  expectEntries(items->SetActiveState(handleCount, handles.data(), TRUE, &errors), S_OK);
  expectEntries(items->SetActiveState(handleCount, handles.data(), FALSE, &errors), S_OK);
  // Switching off items that are already off is answered S_FALSE per item, whereas switching on
  // the already active ones above gives S_OK.
  expectEntries(items->SetActiveState(handleCount, handles.data(), FALSE, &errors), S_FALSE);
  std::vector<OPCHANDLE> clientHandles(handleCount, 7);
  expectEntries(items->SetClientHandles(handleCount, handles.data(), clientHandles.data(), &errors), S_OK);
  std::vector<VARTYPE> types(handleCount, VT_R8);
  expectEntries(items->SetDatatypes(handleCount, handles.data(), types.data(), &errors), S_OK);
  // A by-reference type is not one an item can deliver, so each known handle is refused.
  std::vector<VARTYPE> refused(handleCount, static_cast<VARTYPE>(VT_BYREF | VT_I4));
  expectEntries(items->SetDatatypes(handleCount, handles.data(), refused.data(), &errors), OPC_E_BADTYPE);
  // VT_EMPTY asks for the item's own canonical type again, which undoes the VT_R8 request.
  std::vector<VARTYPE> canonical(handleCount, VT_EMPTY);
  expectEntries(items->SetDatatypes(handleCount, handles.data(), canonical.data(), &errors), S_OK);

  CComPtr<IOPCItemDeadbandMgt> deadbands;
  ASSERT_EQ(group->QueryInterface(IID_IOPCItemDeadbandMgt, reinterpret_cast<void**>(&deadbands)), S_OK);
  FLOAT* values = nullptr;
  // A fresh item has no deadband of its own, and both reading and clearing it say so; the clear
  // after a successful set at the end gives S_OK instead.
  expectEntries(deadbands->GetItemDeadband(handleCount, handles.data(), &values, &errors),
                OPC_E_DEADBANDNOTSET);
  CoTaskMemFree(values);
  expectEntries(deadbands->ClearItemDeadband(handleCount, handles.data(), &errors), OPC_E_DEADBANDNOTSET);
  // A deadband is a percentage from 0 to 100: the upper bound itself is accepted, and a value just
  // under zero is refused.
  std::vector<FLOAT> full(handleCount, 100.0f), below(handleCount, -0.5f);
  expectEntries(deadbands->SetItemDeadband(handleCount, handles.data(), below.data(), &errors), E_INVALIDARG);
  expectEntries(deadbands->SetItemDeadband(handleCount, handles.data(), full.data(), &errors), S_OK);
  expectEntries(deadbands->GetItemDeadband(handleCount, handles.data(), &values, &errors), S_OK);
  // The last entry belongs to the refused handle and carries no value to compare.
  for (DWORD index = 0; values != nullptr && index + 1 < handleCount; ++index) EXPECT_FLOAT_EQ(values[index], 100.0f);
  CoTaskMemFree(values);
  expectEntries(deadbands->ClearItemDeadband(handleCount, handles.data(), &errors), S_OK);

  EXPECT_EQ(items->RemoveItems(0, handles.data(), &errors), E_INVALIDARG);
  EXPECT_EQ(items->AddItems(count, nullptr, &results, &errors), E_INVALIDARG);
  expectEntries(items->RemoveItems(handleCount, handles.data(), &errors), S_OK);
  // After the first removal the once valid handles are as unknown as the made-up one, so all
  // entries now carry the same error.
  expectEntries(items->RemoveItems(handleCount, handles.data(), &errors), OPC_E_INVALIDHANDLE);
}

// The groups "Boiler", "Boiler copy" and "Turbine" through both group enumerators and a clone.
inline void RunGroupEnumeratorScenario(IOPCServer* server) {
  CComPtr<IEnumString> names;
  ASSERT_EQ(server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumString, reinterpret_cast<IUnknown**>(&names)), S_OK);
  LPOLESTR text[4] = {};
  ULONG fetched = 0;
  // Four are asked for and three exist, so the answer is S_FALSE with three names filled in.
  ASSERT_EQ(names->Next(4, text, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  const std::vector<std::wstring> listed = {text[0], text[1], text[2]};
  // The order is not that of creation: the group now called Turbine was added before the copy, yet
  // is listed after it.
  EXPECT_EQ(listed, (std::vector<std::wstring>{L"Boiler", L"Boiler copy", L"Turbine"}));
  for (ULONG index = 0; index < fetched; ++index) CoTaskMemFree(text[index]);

  CComPtr<IEnumUnknown> groups, clone;
  ASSERT_EQ(names->QueryInterface(IID_IEnumUnknown, reinterpret_cast<void**>(&groups)), S_OK);
  ASSERT_EQ(groups->Reset(), S_OK);  // one position for both interfaces
  ASSERT_EQ(groups->Skip(1), S_OK);
  // The clone starts at the position of its source, past Boiler, so two of the three groups are
  // left for it.
  ASSERT_EQ(groups->Clone(&clone), S_OK);
  IUnknown* rest[3] = {};
  ASSERT_EQ(clone->Next(3, rest, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(ScenarioGroupState(rest[0]).name, L"Boiler copy");
  EXPECT_EQ(ScenarioGroupState(rest[1]).name, L"Turbine");
  rest[0]->Release();
  rest[1]->Release();
}

inline void RunDAClientScenario(IOPCServer* server, const std::vector<std::wstring>& knownItemIDs = {}) {
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
  EXPECT_EQ(status->wMajorVersion, 3);
  EXPECT_EQ(status->wMinorVersion, 50);
  EXPECT_EQ(status->wBuildNumber, 1);
  EXPECT_STREQ(status->szVendorInfo, L"Brevant Ardentis and Ardentis");
  EXPECT_EQ(status->dwGroupCount, 0u);
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  CComPtr<IOPCCommon> common;
  ASSERT_EQ(server->QueryInterface(IID_IOPCCommon, reinterpret_cast<void**>(&common)), S_OK);
  // The server refuses this locale here, although AddGroup below accepts the same 0x409 for a
  // group.
  EXPECT_EQ(common->SetLocaleID(0x409), E_INVALIDARG);
  LPWSTR text = nullptr;
  ASSERT_EQ(common->GetErrorString(OPC_E_DUPLICATENAME, &text), S_OK);
  EXPECT_STREQ(text, L"Duplicate name not allowed.");
  CoTaskMemFree(text);

  // A named and an unnamed group; the unnamed one asks for rate 0 and gets the default rate.
  FLOAT deadband = 10.0f;
  OPCHANDLE boilerHandle = 0, unnamedHandle = 0, handle = 0;
  DWORD revised = 0;
  CComPtr<IUnknown> boiler, unnamed, refused;
  ASSERT_EQ(server->AddGroup(L"Boiler", TRUE, 250, 1, nullptr, &deadband, 0x409, &boilerHandle, &revised,
                             IID_IOPCGroupStateMgt2, &boiler),
            S_OK);
  EXPECT_EQ(revised, 250u);
  EXPECT_NE(boilerHandle, 0u);
  // A rate the server had to change is still a success, with its own code, and revised holds the
  // rate actually used.
  ASSERT_EQ(server->AddGroup(L"", TRUE, 0, 2, nullptr, nullptr, 0, &unnamedHandle, &revised, IID_IOPCGroupStateMgt,
                             &unnamed),
            OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(revised, 50u);
  EXPECT_EQ(ScenarioGroupState(unnamed).name, L"$Group_1");
  EXPECT_EQ(server->AddGroup(L"Boiler", TRUE, 250, 3, nullptr, nullptr, 0, &handle, &revised, IID_IUnknown, &refused),
            OPC_E_DUPLICATENAME);
  // The refused call must leave the output null and add no group, so the count stays at two.
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(ScenarioGroupCount(server), 2u);

  CComPtr<IUnknown> found;
  EXPECT_EQ(server->GetGroupByName(L"Boiler", IID_IOPCGroupStateMgt, &found), S_OK);
  // Group names are looked up with regard to case.
  EXPECT_EQ(server->GetGroupByName(L"boiler", IID_IOPCGroupStateMgt, &refused), E_INVALIDARG);

  // Renaming, state changes and a clone.
  CComPtr<IOPCGroupStateMgt> unnamedState;
  ASSERT_EQ(unnamed->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&unnamedState)), S_OK);
  EXPECT_EQ(unnamedState->SetName(L"Turbine"), S_OK);
  // A refused rename keeps the old name, as the next check shows.
  EXPECT_EQ(unnamedState->SetName(L"Boiler"), OPC_E_DUPLICATENAME);
  EXPECT_EQ(ScenarioGroupState(unnamed).name, L"Turbine");

  CComPtr<IOPCGroupStateMgt2> boilerState;
  ASSERT_EQ(boiler->QueryInterface(IID_IOPCGroupStateMgt2, reinterpret_cast<void**>(&boilerState)), S_OK);
  DWORD rate = 1000;
  BOOL inactive = FALSE;
  FLOAT half = 50.0f, over = 100.5f;
  // Null arguments leave their settings as they are; only rate, active state and deadband change
  // here.
  EXPECT_EQ(boilerState->SetState(&rate, &revised, &inactive, nullptr, &half, nullptr, nullptr), S_OK);
  // 100.5 lies just above the allowed 100 percent, so the call fails and the 50 set before must
  // survive.
  EXPECT_EQ(boilerState->SetState(nullptr, &revised, nullptr, nullptr, &over, nullptr, nullptr), E_INVALIDARG);
  const SScenarioGroupState changed = ScenarioGroupState(boiler);
  EXPECT_EQ(changed.rate, 1000u);
  EXPECT_FALSE(changed.active);
  EXPECT_FLOAT_EQ(changed.deadband, 50.0f);
  DWORD keepAlive = 0;
  // A keep-alive of 1 is raised to 2, again reported by a success code.
  EXPECT_EQ(boilerState->SetKeepAlive(1, &keepAlive), OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(keepAlive, 2u);

  CComPtr<IUnknown> clone;
  ASSERT_EQ(boilerState->CloneGroup(L"Boiler copy", IID_IOPCGroupStateMgt, &clone), S_OK);
  const SScenarioGroupState copy = ScenarioGroupState(clone);
  EXPECT_EQ(copy.name, L"Boiler copy");
  EXPECT_FALSE(copy.active);
  EXPECT_EQ(copy.rate, 1000u);
  // The client handle is the 1 given when Boiler was added, so the clone takes it over along with
  // the changed rate.
  EXPECT_EQ(copy.client, 1u);
  EXPECT_EQ(ScenarioGroupCount(server), 3u);
  RunGroupEnumeratorScenario(server);

  RunItemScenario(unnamed, knownItemIDs);

  // Removal while the client still holds the group, then with the same handle again.
  EXPECT_EQ(server->RemoveGroup(boilerHandle, FALSE), OPC_S_INUSE);
  EXPECT_EQ(server->RemoveGroup(boilerHandle, FALSE), OPC_E_INVALIDHANDLE);
  CComPtr<IUnknown> afterRemoval;
  // The client's pointers stay valid as objects after the removal, but asking for a further
  // interface or calling a method gives E_FAIL.
  EXPECT_EQ(boiler->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&afterRemoval)), E_FAIL);
  DWORD current = 0;
  EXPECT_EQ(boilerState->GetKeepAlive(&current), E_FAIL);
  // Forcing the removal gives S_OK even though the client still holds pointers to this group.
  EXPECT_EQ(server->RemoveGroup(unnamedHandle, TRUE), S_OK);
  // Three groups less the two removed leaves the clone.
  EXPECT_EQ(ScenarioGroupCount(server), 1u);
}

}  // namespace quarnel::test
