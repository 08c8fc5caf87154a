#pragma once
// An event subscription: what an A&E client gets from CreateEventSubscription. It filters the
// events that the A&E component offers it, queues those that pass (at most max size), and sends
// them to the client's IOPCEventSink in batches; it runs condition refreshes on request.
//
// Delivery. ProcessEvent runs on the firing thread and never calls a client: a full queue when
// the next event arrives, and each tick of the delivery task (period: the buffer time), move the
// queued records into a batch on the outgoing list (at most 10 batches: beyond, the oldest is dropped and
// traced, so a client that does not keep up loses only its own events). One sender task at a time
// sends the batches on the A&E scheduler, in order, with no lock held, so a sink may call the
// subscription and its server back. A refresh walks a snapshot of the condition states in a
// one-run task and sends to the one connection it was asked for. The refresh flag (while it is
// set, Refresh and SetFilter answer OPC_E_BUSY) lasts until the walk ends or CancelRefresh
// removes the task; a walk that has started is not interrupted and sends its batches to the end.
//
// Release. The object is a CComDelayedRelease: after its clients' last Release it goes on working
// for the release delay; then BeforeDelete stops delivery, waits twice the buffer time (at most
// kMaxDestructionWait; not at all while the destruction delay is 0), unregisters from the A&E
// component and closes the gate of its tasks, which waits for a task still running; the
// destructor drops the records still queued and lets its server go.
//
// Locks, in this order (after the A&E component's client lock): state (client handle, max size,
// server, the returned-attribute table's changes, the refresh request), activity (active flag,
// buffer time, task handles, refresh flag; ProcessEvent holds it for a whole event), filter (the
// filter and the returned-attribute table), buffer (queue, outgoing batches, the sender flag).

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "opc/opc_ae.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/kernel/sync.h"
#include "runtime/ae/ComDelayedRelease.h"
#include "runtime/ae/IKeldaEventServer.h"
#include "runtime/ae/IKeldaEventSubscription.h"
#include "runtime/ae/TaskGate.h"

// Puts another cap in place of kMaxDestructionWait for its lifetime and restores the previous one.
// For tests only: a deletion that has begun its wait keeps the cap it read.
class CMaxDestructionWaitOverride {
 public:
  explicit CMaxDestructionWaitOverride(DWORD milliseconds);
  ~CMaxDestructionWaitOverride();

  CMaxDestructionWaitOverride(const CMaxDestructionWaitOverride&) = delete;
  CMaxDestructionWaitOverride& operator=(const CMaxDestructionWaitOverride&) = delete;

 private:
  DWORD m_previous;
};

class COPCEventSubscription : public IKeldaEventSubscription,
                              public IOPCEventSubscriptionMgt,
                              public IConnectionPointContainerImpl<COPCEventSubscription>,
                              public IConnectionPointImpl<COPCEventSubscription, &IOPCEventSink::kIid>,
                              public CComObjectRootEx<CComMultiThreadModel> {
 public:
  BEGIN_COM_MAP(COPCEventSubscription)
  COM_INTERFACE_ENTRY(IKeldaEventSubscription)
  COM_INTERFACE_ENTRY(IOPCEventSubscriptionMgt)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(COPCEventSubscription)
  CONNECTION_POINT_ENTRY(IOPCEventSink::kIid)
  END_CONNECTION_POINT_MAP()

  static constexpr DWORD kMinBufferTime = 50;
  static constexpr DWORD kMaxMaxSize = 10000;
  // Batches waiting for a client that does not take them as fast as they come; beyond, the
  // oldest is dropped: without a bound such a client would grow the server's memory without end.
  static constexpr size_t kMaxOutgoingBatches = 10;
  // The longest wait of a released subscription before it leaves the A&E component. A client may
  // ask for any buffer time, up to 0xFFFFFFFF ms: twice that would keep the subscription registered,
  // and the module locked, for about 99 days, and the runtime could not end after its last client.
  static constexpr DWORD kMaxDestructionWait = 10000;

  // A new subscription with delayed release.
  static HRESULT CreateDelayed(IKeldaEventSubscription** subscription);

  COPCEventSubscription();
  ~COPCEventSubscription() override;

  HRESULT FinalConstruct();
  // Before the deletion: delivery stops (a requested refresh is dropped), and after twice the
  // buffer time the subscription leaves the A&E component and waits for a task of its own that
  // still runs.
  void BeforeDelete();

  // IKeldaEventSubscription
  STDMETHOD(GetActive)(BOOL* active) override;
  STDMETHOD(GetBufferTime)(DWORD* milliseconds) override;
  STDMETHOD(GetClientHandle)(OPCHANDLE* handle) override;
  STDMETHOD(GetMaxSize)(DWORD* maxSize) override;
  STDMETHOD(ProcessEvent)(IKeldaEvent* event) override;
  STDMETHOD(SetActive)(BOOL active) override { return ApplyActive(active); }
  STDMETHOD(SetBufferTime)(DWORD milliseconds) override;
  STDMETHOD(SetClientHandle)(OPCHANDLE handle) override;
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(SetServer)(IKeldaEventServer* server) override;
  STDMETHOD(SetMaxSize)(DWORD maxSize) override;
  STDMETHOD(GetServer)(IKeldaEventServer** server) override;
  STDMETHOD(IsOfServer)(IKeldaEventServer* server) override;

  // IOPCEventSubscriptionMgt: traced, then the implementations below.
  STDMETHOD(SetFilter)(DWORD dwEventType, DWORD dwNumCategories, DWORD* pdwEventCategories, DWORD dwLowSeverity,
                       DWORD dwHighSeverity, DWORD dwNumAreas, LPWSTR* pszAreaList, DWORD dwNumSources,
                       LPWSTR* pszSourceList) override;
  STDMETHOD(GetFilter)(DWORD* pdwEventType, DWORD* pdwNumCategories, DWORD** ppdwEventCategories,
                       DWORD* pdwLowSeverity, DWORD* pdwHighSeverity, DWORD* pdwNumAreas, LPWSTR** ppszAreaList,
                       DWORD* pdwNumSources, LPWSTR** ppszSourceList) override;
  STDMETHOD(SelectReturnedAttributes)(DWORD dwEventCategory, DWORD dwCount, DWORD* dwAttributeIDs) override;
  STDMETHOD(GetReturnedAttributes)(DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttributeIDs) override;
  STDMETHOD(Refresh)(DWORD dwConnection) override;
  STDMETHOD(CancelRefresh)(DWORD dwConnection) override;
  STDMETHOD(GetState)(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize,
                      OPCHANDLE* phClientSubscription) override;
  STDMETHOD(SetState)(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize, OPCHANDLE hClientSubscription,
                      DWORD* pdwRevisedBufferTime, DWORD* pdwRevisedMaxSize) override;

  virtual HRESULT _SetFilter(DWORD eventType, DWORD categoryCount, const DWORD* categories, DWORD lowSeverity,
                             DWORD highSeverity, DWORD areaCount, LPWSTR* areas, DWORD sourceCount,
                             LPWSTR* sources);
  virtual HRESULT _GetFilter(DWORD* eventType, DWORD* categoryCount, DWORD** categories, DWORD* lowSeverity,
                             DWORD* highSeverity, DWORD* areaCount, LPWSTR** areas, DWORD* sourceCount,
                             LPWSTR** sources);
  virtual HRESULT _SelectReturnedAttributes(DWORD category, DWORD count, const DWORD* attributeIDs);
  virtual HRESULT _GetReturnedAttributes(DWORD category, DWORD* count, DWORD** attributeIDs);
  virtual HRESULT _Refresh(DWORD connection);
  virtual HRESULT _CancelRefresh(DWORD connection);
  virtual HRESULT _GetState(BOOL* active, DWORD* bufferTime, DWORD* maxSize, OPCHANDLE* clientHandle);
  virtual HRESULT _SetState(BOOL* active, DWORD* bufferTime, DWORD* maxSize, OPCHANDLE clientHandle,
                            DWORD* revisedBufferTime, DWORD* revisedMaxSize);

  // Delivery and refresh.
  HRESULT ApplyActive(BOOL active);
  HRESULT StartDelivery();
  HRESULT StopDelivery();
  // Queues a filled record, moving its contents (the record is left empty).
  HRESULT QueueEvent(ONEVENTSTRUCT* record);
  HRESULT ResizeBuffer(DWORD capacity);
  // S_OK when the text matches the pattern, else S_FALSE.
  HRESULT MatchFilterPattern(LPCWSTR text, LPCWSTR pattern) const;
  // One run of the delivery task: the queue (when not empty) leaves as a batch.
  void DeliveryTick();
  // The events queued and not yet in a batch.
  DWORD GetQueuedCount();

 private:
  using Batch = std::vector<ONEVENTSTRUCT>;

  static DWORD DeliveryTaskCallback(void* context);
  static DWORD SenderTaskCallback(void* context);
  static DWORD RefreshTaskCallback(void* context);
  static void ClearBatch(Batch* batch);

  // Fills a record from the event with the category's returned attributes and filters it: S_OK
  // when it passes, S_FALSE (record cleared) when filtered out, or the failure (record cleared).
  HRESULT PrepareEvent(IKeldaEvent* event, ONEVENTSTRUCT* record);
  bool IsFilteredOut(const ONEVENTSTRUCT& record, const std::wstring& areas);
  bool MatchAreas(const std::wstring& areas);
  // Under the activity lock.
  HRESULT UpdateDelivery();
  HRESULT CancelRefreshTask();
  // Under the buffer lock: the queue becomes an outgoing batch, and a sender is on its way.
  void FlushQueueLocked(DWORD* dropped);
  void EnsureSenderLocked();
  void TraceDropped(DWORD dropped);
  void SendOutgoing();
  HRESULT BroadcastEvents(Batch* batch);
  void RunRefreshTask();
  void RunRefresh(SConditionStateIterator* iterator, DWORD cookie);
  HRESULT SendRefreshBatch(Batch* batch, DWORD cookie, BOOL last);
  HRESULT CallOnEvent(IOPCEventSink* sink, BOOL refresh, BOOL last, Batch* batch);
  void TouchServer();
  // Checks one area or source entry through the browser.
  HRESULT ValidateFilterEntry(IOPCEventAreaBrowser* browser, LPCWSTR entry, bool source);
  HRESULT BrowseMatches(IOPCEventAreaBrowser* browser, OPCAEBROWSETYPE type, const std::wstring& leaf);
  HRESULT CreateAreaBrowser(IOPCEventAreaBrowser** browser);
  bool IsRefreshing();

  IKeldaAEComponent* m_aeComponent = nullptr;
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaEventServer> m_server;
  IKeldaEventServer* m_serverKey = nullptr;  // compared only
  DWORD m_maxSize = 0;
  OPCHANDLE m_clientHandle = 0;
  std::map<DWORD, std::vector<DWORD>> m_returnedAttributes;
  CRITICAL_SECTION m_stateLock;

  DWORD m_eventType = 7;
  std::set<DWORD> m_categories;
  DWORD m_lowSeverity = 0;
  DWORD m_highSeverity = 1000;
  std::set<std::wstring> m_areas;
  std::set<std::wstring> m_sources;
  BOOL m_caseSensitive = FALSE;
  CRITICAL_SECTION m_filterLock;

  Batch m_buffer;
  DWORD m_capacity = 0;
  std::deque<Batch> m_outgoing;
  bool m_sending = false;
  CRITICAL_SECTION m_bufferLock;

  BOOL m_active = FALSE;
  DWORD m_bufferTime = 0;
  BOOL m_deliveryRunning = FALSE;
  DWORD m_deliveryTask = 0;
  DWORD m_refreshTask = 0;
  DWORD m_refreshCookie = 0;
  BOOL m_refresh = FALSE;
  DWORD m_refreshRequest = 0;  // counts the requests
  DWORD m_refreshWalked = 0;   // the last request whose walk began
  CRITICAL_SECTION m_activityLock;

  CComPtr<CTaskGate> m_gate;
};
