#pragma once
// What the A&E tests share: events copied out of ONEVENTSTRUCT records, a stand-in subscription
// that records what the A&E component offers it, an event sink that records its batches (and can
// hold a call until Let, or call the server back from inside it), and the runtime started in the test
// process with A&E server objects made as a client makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "opc/opc_ae.h"
#include "runtime/ae/ComDelayedRelease.h"
#include "runtime/ae/IKeldaEventSubscription.h"
#include "runtime/ae/OPCAEComponentBase.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {

struct SEventCopy {
  std::wstring source, message, condition, subCondition, actor;
  DWORD type = 0, category = 0, severity = 0, cookie = 0;
  WORD mask = 0, state = 0, quality = 0;
  BOOL ackRequired = FALSE;
  FILETIME time{}, activeTime{};
  std::vector<Var> attributes;
};

inline SEventCopy CopyEvent(const ONEVENTSTRUCT& record) {
  SEventCopy copy;
  auto text = [](LPCWSTR value) { return std::wstring(value != nullptr ? value : L"<null>"); };
  copy.source = text(record.szSource);
  copy.message = text(record.szMessage);
  copy.condition = text(record.szConditionName);
  copy.subCondition = text(record.szSubconditionName);
  copy.actor = text(record.szActorID);
  copy.type = record.dwEventType;
  copy.category = record.dwEventCategory;
  copy.severity = record.dwSeverity;
  copy.cookie = record.dwCookie;
  copy.mask = record.wChangeMask;
  copy.state = record.wNewState;
  copy.quality = record.wQuality;
  copy.ackRequired = record.bAckRequired;
  copy.time = record.ftTime;
  copy.activeTime = record.ftActiveTime;
  for (DWORD i = 0; i < record.dwNumEventAttrs; ++i) copy.attributes.emplace_back(record.pEventAttributes[i]);
  return copy;
}

// Records every event it is offered, filled with the attributes in `requested`.
class CRecordingEventSubscription : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaEventSubscription {
 public:
  BEGIN_COM_MAP(CRecordingEventSubscription)
  COM_INTERFACE_ENTRY(IKeldaEventSubscription)
  END_COM_MAP()

  STDMETHOD(ProcessEvent)(IKeldaEvent* event) override {
    if (FAILED(failWith)) return failWith;
    ONEVENTSTRUCT record;
    const HRESULT hr = event->GetEventStruct(static_cast<DWORD>(requested.size()), requested.data(), &record);
    if (FAILED(hr)) return hr;
    SEventCopy copy = CopyEvent(record);
    ClearOnEventStruct(&record);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(copy));
    return S_OK;
  }
  STDMETHOD(SetActive)(BOOL value) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    active = value;
    return S_OK;
  }
  STDMETHOD(IsOfServer)(IKeldaEventServer* candidate) override { return candidate == server ? S_OK : S_FALSE; }
  STDMETHOD(GetActive)(BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(GetBufferTime)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetClientHandle)(OPCHANDLE*) override { return E_NOTIMPL; }
  STDMETHOD(GetMaxSize)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(SetBufferTime)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetClientHandle)(OPCHANDLE) override { return E_NOTIMPL; }
  STDMETHOD(SetComponent)(IKeldaComponent*) override { return E_NOTIMPL; }
  STDMETHOD(SetServer)(IKeldaEventServer*) override { return E_NOTIMPL; }
  STDMETHOD(SetMaxSize)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetServer)(IKeldaEventServer**) override { return E_NOTIMPL; }

  std::vector<SEventCopy> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

  std::vector<DWORD> requested;
  HRESULT failWith = S_OK;
  IKeldaEventServer* server = nullptr;
  BOOL active = TRUE;

 private:
  std::mutex m_mutex;
  std::vector<SEventCopy> m_events;
};

struct SEventBatch {
  OPCHANDLE handle = 0;
  BOOL refresh = FALSE;
  BOOL last = FALSE;
  std::vector<SEventCopy> events;
};

// An IOPCEventSink that keeps every batch. `during` runs inside OnEvent (it may call the server
// back); a held sink keeps each call waiting until Let; `result` is what OnEvent answers.
class CRecordingEventSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCEventSink {
 public:
  BEGIN_COM_MAP(CRecordingEventSink)
  COM_INTERFACE_ENTRY(IOPCEventSink)
  END_COM_MAP()

  STDMETHOD(OnEvent)(OPCHANDLE hClientSubscription, BOOL bRefresh, BOOL bLastRefresh, DWORD dwCount,
                     ONEVENTSTRUCT* pEvents) override {
    SEventBatch batch{hClientSubscription, bRefresh, bLastRefresh, {}};
    for (DWORD i = 0; i < dwCount; ++i) batch.events.push_back(CopyEvent(pEvents[i]));
    if (during) during(batch);
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_inside;
    m_changed.notify_all();
    // Bounded, so that a failed test ends instead of keeping a sender forever.
    m_changed.wait_for(lock, std::chrono::milliseconds(kBackstopMs), [this] { return !m_held; });
    --m_inside;
    m_batches.push_back(std::move(batch));
    m_changed.notify_all();
    return result;
  }

  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
  }
  void Let() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
  }
  // Whether a call is waiting inside (held) before the back-stop.
  bool WaitUntilInside() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kBackstopMs), [this] { return m_inside > 0; });
  }
  // Whether count batches arrived before the back-stop.
  bool WaitForBatches(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kBackstopMs),
                              [&] { return m_batches.size() >= count; });
  }
  // Whether events in all reached count before the back-stop.
  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kBackstopMs), [&] { return EventCount() >= count; });
  }
  std::vector<SEventBatch> Batches() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_batches;
  }
  std::vector<size_t> BatchSizes() {
    std::vector<size_t> sizes;
    for (const SEventBatch& batch : Batches()) sizes.push_back(batch.events.size());
    return sizes;
  }

  std::function<void(const SEventBatch&)> during;
  HRESULT result = S_OK;

 private:
  size_t EventCount() const {
    size_t count = 0;
    for (const SEventBatch& batch : m_batches) count += batch.events.size();
    return count;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<SEventBatch> m_batches;
  bool m_held = false;
  int m_inside = 0;
};

// Task-memory texts as strings; the texts and their array are freed.
inline std::vector<std::wstring> TakeTexts(DWORD count, LPWSTR* texts) {
  std::vector<std::wstring> result;
  for (DWORD i = 0; i < count; ++i) {
    result.push_back(texts[i]);
    CoTaskMemFree(texts[i]);
  }
  CoTaskMemFree(texts);
  return result;
}

template <class T>
CComPtr<CComObject<T>> MakeAEObject() {
  CComObject<T>* created = nullptr;
  EXPECT_EQ(CComObject<T>::CreateInstance(&created), S_OK);
  return CComPtr<CComObject<T>>(created);
}

// Advises a sink on a subscription's connection point; its cookie (0 when that failed).
inline DWORD AdviseSink(IUnknown* subscription, IOPCEventSink* sink) {
  CComQIPtr<IConnectionPointContainer> container(subscription);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (!container || FAILED(container->FindConnectionPoint(IID_IOPCEventSink, &point)) ||
      FAILED(point->Advise(sink, &cookie)))
    return 0;
  return cookie;
}

// Advises an IOPCShutdown sink on a server object's connection point; its cookie (0 when that failed).
inline DWORD AdviseShutdown(IUnknown* server, IOPCShutdown* sink) {
  CComQIPtr<IConnectionPointContainer> container(server);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (!container || FAILED(container->FindConnectionPoint(IID_IOPCShutdown, &point)) ||
      FAILED(point->Advise(sink, &cookie)))
    return 0;
  return cookie;
}

// The runtime in the test process: A&E server objects as clients make them (m_server, made after
// ConfigureRuntime has written the settings the test wants), released
// subscriptions deleted at once, and the running A&E component at hand.
// An event server, made as a client makes it: the runtime's in this process, else through activation.
inline CComPtr<IOPCEventServer> ActivateEventServer() {
  CComPtr<IOPCEventServer> server;
  EXPECT_EQ(CoCreateInstance(CLSID_QuarnelEventServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCEventServer,
                             reinterpret_cast<void**>(&server)),
            S_OK);
  return server;
}

class AEServerFixture : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    ConfigureRuntime();
    m_server = CreateEventServer();
    ASSERT_TRUE(m_server);
  }
  void TearDown() override {
    m_server.Release();
    DAServerFixture::TearDown();
    EXPECT_TRUE(WaitForDelayedDeletions(kBackstopMs));
  }
  virtual void ConfigureRuntime() {}

  static CComPtr<IOPCEventServer> CreateEventServer() { return ActivateEventServer(); }

  // The running A&E component (an A&E server object must hold the runtime).
  static COPCAEComponentBase* Events() {
    CComPtr<IKeldaComponent> component;
    CComPtr<IKeldaSubcomponent> subcomponent;
    if (FAILED(_pOPCModule->GetSubcomponent(0, &component, kClientKindAE, &subcomponent))) return nullptr;
    return dynamic_cast<COPCAEComponentBase*>(subcomponent.p);
  }

  // A state of a standard condition at a source, with the category's attributes, acknowledgement
  // required or not.
  static CComPtr<IKeldaEventConditionState> MakeState(LPCWSTR source, LPCWSTR condition, DWORD category,
                                                       BOOL ackRequired = FALSE, LPCWSTR areas = L"") {
    COPCAEComponentBase* events = Events();
    CComPtr<IKeldaEventCondition> found;
    CComPtr<IKeldaEventCategory> categoryObject;
    CComPtr<IKeldaEventConditionState> state;
    EXPECT_NE(events, nullptr);
    if (events == nullptr || FAILED(events->GetCondition(condition, &found)) ||
        FAILED(events->GetCategory(category, &categoryObject)))
      return nullptr;
    EXPECT_EQ(events->CreateConditionState(found, areas, source, &state), S_OK);
    EXPECT_EQ(state->SetCategory(categoryObject), S_OK);
    EXPECT_EQ(state->SetAckRequired(ackRequired), S_OK);
    return state;
  }

  // Memory items "Plant.<folder>.<name>" that generate alarms or not, as a configuration loads them;
  // a folder "A.B" is folder B inside folder A.
  static void AddAlarmItems(const std::vector<std::tuple<std::wstring, std::wstring, bool>>& items) {
    CComPtr<IKeldaMemoryAS> memory = RunningMemoryAS();
    CComPtr<IKeldaMemoryRoot> root;
    ASSERT_TRUE(memory && memory->GetRoot(&root) == S_OK);
    CComPtr<IKeldaMemoryBranch> plant = Folder(CComQIPtr<IKeldaMemoryBranch>(root), L"Plant");
    for (const auto& [folderPath, name, alarms] : items) {
      CComPtr<IKeldaMemoryBranch> folder = plant;
      for (size_t start = 0; start <= folderPath.size();) {
        const size_t end = std::min(folderPath.find(L'.', start), folderPath.size());
        folder = Folder(folder, folderPath.substr(start, end - start));
        start = end + 1;
      }
      CComObject<COPCMemoryDataItem>* item = nullptr;
      ASSERT_EQ(CComObject<COPCMemoryDataItem>::CreateInstance(&item), S_OK);
      CComPtr<IKeldaMemoryLeaf> leaf(item);
      item->SetName(name.c_str());
      item->SetGenerateAlarms(alarms ? 1 : 0);
      ASSERT_EQ(leaf->SetDataType(FALSE, VT_R8), S_OK);
      ASSERT_EQ(folder->AddLeaf(leaf), S_OK);
    }
  }

  CDelayedReleaseTimesOverride m_releaseTimes{0, 0};
  CComPtr<IOPCEventServer> m_server;

 private:
  // The child folder of that name, made when it is not there.
  static CComPtr<IKeldaMemoryBranch> Folder(IKeldaMemoryBranch* parent, const std::wstring& name) {
    CComPtr<IKeldaMemoryBranch> existing;
    if (SUCCEEDED(parent->GetBranch(name.c_str(), &existing)) && existing) return existing;
    CComObject<COPCMemoryFolder>* folder = nullptr;
    EXPECT_EQ(CComObject<COPCMemoryFolder>::CreateInstance(&folder), S_OK);
    CComPtr<IKeldaMemoryBranch> branch(folder);
    folder->SetName(name.c_str());
    EXPECT_EQ(parent->AddBranch(branch), S_OK);
    return branch;
  }
};

}  // namespace quarnel::test
