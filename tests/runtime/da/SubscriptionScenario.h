#pragma once
// What a subscribing OPC DA client sees, written once and run by a client in the server's process
// and by one in a process of its own: the initial update of its items (when the server has any),
// keep-alive callbacks, and calls back into the server from inside a callback (the keep-alive
// turned off, then the group removed).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComPtr.h"
#include "tests/runtime/da/RecordingDataSink.h"
#include "tests/support/Signal.h"

namespace quarnel::test {

inline void RunSubscriptionScenario(IOPCServer* server, const std::vector<std::wstring>& knownItemIDs = {}) {
  OPCHANDLE serverHandle = 0;
  DWORD revised = 0;
  CComPtr<IOPCGroupStateMgt2> group;
  ASSERT_EQ(server->AddGroup(L"Subscribed", TRUE, 100, 9, nullptr, nullptr, 0x409, &serverHandle, &revised,
                             IID_IOPCGroupStateMgt2, reinterpret_cast<IUnknown**>(&group)),
            S_OK);
  CRecordingDataSink* sink = nullptr;
  CComPtr<IUnknown> sinkRef = CRecordingDataSink::Make(&sink);
  CComPtr<IConnectionPoint> point;
  ASSERT_NE(AdviseDataCallback(group, sinkRef, &point), 0u);

  size_t seen = 0;
  if (!knownItemIDs.empty()) {
    CComPtr<IOPCItemMgt> items;
    ASSERT_EQ(group->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&items)), S_OK);
    std::vector<OPCITEMDEF> definitions;
    for (const std::wstring& id : knownItemIDs) {
      OPCITEMDEF definition{};
      definition.szAccessPath = const_cast<LPWSTR>(L"");
      definition.szItemID = const_cast<LPWSTR>(id.c_str());
      definition.bActive = TRUE;
      definition.hClient = static_cast<OPCHANDLE>(definitions.size() + 1);
      definitions.push_back(definition);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(items->AddItems(static_cast<DWORD>(definitions.size()), definitions.data(), &results, &errors), S_OK);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    ASSERT_TRUE(sink->WaitFor(1));
    const SCallbackRecord initial = sink->Records()[0];
    EXPECT_EQ(initial.kind, ECallback::DataChange);
    EXPECT_EQ(initial.transactionID, 0u);
    EXPECT_EQ(initial.group, 9u);
    EXPECT_EQ(initial.handles.size(), knownItemIDs.size());
    seen = 1;
  }

  // The first keep-alive turns the keep-alive off and removes the group from inside the callback.
  // Keep-alives may overlap or come late, so one claims the work and the others leave at once; the
  // outcome lives beside the action, which can outlast this function.
  struct SRemoval {
    std::atomic<bool> claimed{false};
    HRESULT turnedOff = E_UNEXPECTED;
    HRESULT removed = E_UNEXPECTED;
    CSignal done;
  };
  const auto removal = std::make_shared<SRemoval>();
  IOPCGroupStateMgt2* const target = group;
  sink->SetAction([removal, target, server, serverHandle](const SCallbackRecord& record) {
    if (!record.handles.empty() || removal->claimed.exchange(true)) return;
    DWORD off = 1;
    removal->turnedOff = target->SetKeepAlive(0, &off);
    removal->removed = server->RemoveGroup(serverHandle, FALSE);
    removal->done.Set();
  });
  ASSERT_EQ(group->SetKeepAlive(20, &revised), S_OK);
  // Data changes of the items' first reads may come before it.
  SCallbackRecord keepAlive;
  ASSERT_TRUE(Eventually([&] {
    const std::vector<SCallbackRecord> records = sink->Records();
    for (size_t i = seen; i < records.size(); ++i)
      if (records[i].handles.empty()) {
        keepAlive = records[i];
        return true;
      }
    return false;
  }));
  EXPECT_EQ(keepAlive.kind, ECallback::DataChange);
  EXPECT_EQ(keepAlive.transactionID, 0u);
  EXPECT_EQ(keepAlive.group, 9u);
  EXPECT_TRUE(keepAlive.handles.empty());
  ASSERT_TRUE(removal->done.WaitFor());
  EXPECT_EQ(removal->turnedOff, S_OK);
  EXPECT_TRUE(SUCCEEDED(removal->removed));
}

}  // namespace quarnel::test
