#pragma once
// A group "IO" of an in-process server with four manual memory items (a write stores the value and
// a device read answers it, stamped with the clock): read-write "Level" (VT_R8) and "Count"
// (VT_I4), read-only "Fixed", write-only "Secret", client handles 100-103. The DA scheduler has one
// worker.

#include <memory>
#include <string>
#include <vector>

#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/support/Signal.h"

namespace quarnel::test {

// Holds the DA scheduler's one worker in a task of its own until released (at the latest when it
// goes out of scope).
class CWorkerHold {
 public:
  CWorkerHold() : m_signals(std::make_shared<SSignals>()) {
    CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
    auto* context = new std::shared_ptr<SSignals>(m_signals);
    const bool added =
        scheduler != nullptr && scheduler->AddTimedCallback(&CWorkerHold::Hold, context, nullptr, 0, nullptr, nullptr);
    if (!added) delete context;
    EXPECT_TRUE(added);
    EXPECT_TRUE(added && m_signals->entered.WaitFor());
  }
  ~CWorkerHold() { Release(); }
  void Release() { m_signals->release.Set(); }

 private:
  struct SSignals {
    CSignal entered;
    CSignal release;
  };
  static DWORD Hold(void* context) {
    const std::unique_ptr<std::shared_ptr<SSignals>> signals(static_cast<std::shared_ptr<SSignals>*>(context));
    (*signals)->entered.Set();
    (*signals)->release.WaitFor();
    return 0;
  }
  std::shared_ptr<SSignals> m_signals;
};

// Waits until every task queued on the DA scheduler's one worker before now has run (tasks due at
// once run in the order they were queued).
inline void DrainDAScheduler() {
  auto reached = std::make_shared<CSignal>();
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  auto* context = new std::shared_ptr<CSignal>(reached);
  const bool added = scheduler != nullptr && scheduler->AddTimedCallback(
                                                 [](void* context) -> DWORD {
                                                   const std::unique_ptr<std::shared_ptr<CSignal>> signal(
                                                       static_cast<std::shared_ptr<CSignal>*>(context));
                                                   (*signal)->Set();
                                                   return 0;
                                                 },
                                                 context, nullptr, 0, nullptr, nullptr);
  if (!added) delete context;
  ASSERT_TRUE(added);
  ASSERT_TRUE(reached->WaitFor());
}

// The arrays of a synchronous read, freed on every way out of a test.
struct SItemStates {
  ~SItemStates() {
    if (states != nullptr)
      for (DWORD i = 0; i < count; ++i) VariantClear(&states[i].vDataValue);
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
  }
  DWORD count = 0;
  OPCITEMSTATE* states = nullptr;
  HRESULT* errors = nullptr;
};

class GroupIOFixture : public DAServerFixture {
 protected:
  enum EItem { kLevel, kCount, kReadOnly, kWriteOnly, kItemCount };

  void SetUp() override {
    // One DA worker: a test that holds it keeps every request queued behind it.
    SetSettingDword("DAComponentNumThreads", 1);
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    m_itemIDs = AddMemoryItems({{L"Level", VT_R8}, {L"Count", VT_I4}, {L"Fixed", VT_I4}, {L"Secret", VT_I4}});
    ASSERT_EQ(m_itemIDs.size(), static_cast<size_t>(kItemCount));
    const LONG rights[kItemCount] = {OPC_READABLE | OPC_WRITEABLE, OPC_READABLE | OPC_WRITEABLE, OPC_READABLE,
                                     OPC_WRITEABLE};
    for (DWORD i = 0; i < kItemCount; ++i) ConfigureLeaf(m_itemIDs[i], rights[i]);
    CComPtr<IUnknown> group;
    OPCHANDLE serverGroup = 0;
    // The channel polls when it starts and then not for an hour: once that first pass is over
    // (DrainDAScheduler), the values a test puts into the cache stay there.
    ASSERT_EQ(AddGroup(m_server, L"IO", &serverGroup, &group, kHour), S_OK);
    m_group = group;
    m_items = CComQIPtr<IOPCItemMgt>(group);
    m_io = CComQIPtr<IOPCSyncIO2>(group);
    ASSERT_TRUE(m_items && m_io);
    for (DWORD i = 0; i < kItemCount; ++i) m_handles[i] = AddItem(m_itemIDs[i], 100 + i);
    DrainDAScheduler();
  }
  void TearDown() override {
    m_io.Release();
    m_items.Release();
    m_group.Release();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  static constexpr DWORD kHour = 3600000;

  // Manual items: a write stores the value and a device read answers it, stamped with the clock.
  static void ConfigureLeaf(const std::wstring& itemID, LONG rights) {
    CComPtr<IKeldaMemoryLeaf> leaf = FindRunningLeaf(itemID);
    ASSERT_TRUE(leaf);
    ASSERT_EQ(leaf->SetAccessRights(rights), S_OK);
    CComQIPtr<IKeldaMemoryDataItem> data(leaf);
    ASSERT_TRUE(data && data->SetManual(1) == S_OK);
  }

  OPCHANDLE AddItem(const std::wstring& itemID, OPCHANDLE client, BOOL active = TRUE) {
    OPCITEMDEF definition{};
    definition.szAccessPath = const_cast<LPWSTR>(L"");
    definition.szItemID = const_cast<LPWSTR>(itemID.c_str());
    definition.bActive = active;
    definition.hClient = client;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(m_items->AddItems(1, &definition, &results, &errors), S_OK);
    const OPCHANDLE handle = results != nullptr ? results[0].hServer : 0;
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return handle;
  }

  // Puts a value into an item's cache as a device would deliver it.
  void Deliver(EItem item, const VARIANT& value, WORD quality, ULONGLONG valueTime, HRESULT error = S_OK) {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComPtr<IKeldaScanner> scanner;
    ASSERT_TRUE(component && component->GetScanner(&scanner) == S_OK);
    SKeldaTagUpdate update{};
    update.accessPath = const_cast<LPWSTR>(L"");
    update.itemID = const_cast<LPWSTR>(m_itemIDs[item].c_str());
    update.updateTime = FileTimeFromValue(valueTime);
    update.valueTime = FileTimeFromValue(valueTime);
    update.quality = quality;
    update.value = value;
    update.error = error;
    ASSERT_EQ(scanner->UpdateTagsByItemId(1, &update), S_OK);
  }

  HRESULT SetGroupActive(BOOL active) {
    CComQIPtr<IOPCGroupStateMgt> state(m_io);
    DWORD revised = 0;
    return state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr);
  }

  HRESULT RemoveGroup() {
    CComQIPtr<IOPCGroupStateMgt> state(m_io);
    DWORD rate = 0, locale = 0;
    BOOL active = FALSE;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE client = 0, server = 0;
    state->GetState(&rate, &active, &name, &bias, &deadband, &locale, &client, &server);
    CoTaskMemFree(name);
    return m_server->RemoveGroup(server, TRUE);
  }

  CComPtr<IOPCServer> m_server;
  CComPtr<IUnknown> m_group;
  std::vector<std::wstring> m_itemIDs;
  CComPtr<IOPCItemMgt> m_items;
  CComPtr<IOPCSyncIO2> m_io;
  OPCHANDLE m_handles[kItemCount] = {};
};

}  // namespace quarnel::test
