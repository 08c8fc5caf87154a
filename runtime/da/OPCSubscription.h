#pragma once
// The subscription of one group: its delivery engine and the single place from which the group's
// client callbacks leave the server. It keeps the set of the group's active items, runs a
// periodic update task on the DA scheduler while the group is active, enabled and has members
// (each run starts with one full update of every member, transaction id 0, then sends changes by
// the update method), sends keep-alive callbacks, and owns the group's IOPCDataCallback point.
// Tags see it through IKeldaActivation while it registers its items with them.
//
// Locks, in this order: the state lock, then the item lock (held by a batch from LockItems to
// UnlockItems, and by a pass while it copies the changed values out), then the settings,
// keep-alive and pending locks, which are leaves (the settings lock also guards the building of
// a DA 1.0 stream; the advise holder's own lock is a leaf too). The group lock (the group pointer) is taken
// under none of them and comes before the group's own locks. The group's locks come before all
// of them when the group calls in. No lock of the subscription is held while a client sink is
// called, so a sink may call the server back, this group included.

#include <atomic>
#include <map>
#include <vector>

#include "opc/opcda.h"
#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/dataobject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/tags/IKeldaActivation.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaStreamSender.h"
#include "runtime/da/IKeldaSubscription.h"
#include "runtime/da/ItemSet.h"
#include "runtime/da/SIDataAdviseHolder.h"

class COPCSubscription : public CComObjectRootEx<CComMultiThreadModel>,
                         public IConnectionPointContainerImpl<COPCSubscription>,
                         public IConnectionPointImpl<COPCSubscription, &IOPCDataCallback::kIid>,
                         public IKeldaSubscription,
                         public IKeldaActivation,
                         public IDataObject,
                         public IKeldaStreamSender {
 public:
  BEGIN_COM_MAP(COPCSubscription)
  COM_INTERFACE_ENTRY(IKeldaSubscription)
  COM_INTERFACE_ENTRY(IKeldaActivation)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IDataObject)
  COM_INTERFACE_ENTRY(IKeldaStreamSender)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(COPCSubscription)
  CONNECTION_POINT_ENTRY(IOPCDataCallback::kIid)
  END_CONNECTION_POINT_MAP()

  static HRESULT Create(IKeldaSubscription** subscription);
  // A new subscription bound to the component, the scanner and its owning group, in that order:
  // the scanner's way of making one.
  static HRESULT CreateBound(IKeldaComponent* component, IKeldaScanner* scanner, IUnknown* owner,
                             IUnknown** subscription);

  COPCSubscription();
  ~COPCSubscription() override;
  // Makes the advise holder.
  HRESULT FinalConstruct();

  // IKeldaSubscription
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) override;
  STDMETHOD(SetGroup)(IKeldaDAGroup* group) override;
  STDMETHOD(SetMinUpdateRate)(DWORD rate) override;
  STDMETHOD(SetDefaultUpdateRate)(DWORD rate) override;
  STDMETHOD(SetUpdateMethod)(DWORD method) override;
  STDMETHOD(GetUpdateMethod)(DWORD* method) override;
  STDMETHOD(SetInitialUpdateDelay)(DWORD milliseconds) override;
  STDMETHOD(SetUpdateRate)(DWORD requested) override;
  STDMETHOD(GetUpdateRate)(DWORD* rate) override;
  STDMETHOD(SetActive)(BOOL active) override;
  STDMETHOD(IsInactive)() override;
  STDMETHOD(SetEnable)(BOOL enable) override;
  STDMETHOD(GetEnable)(BOOL* enable) override;
  STDMETHOD(SetPercentDeadband)(FLOAT deadband) override;
  STDMETHOD(GetPercentDeadband)(FLOAT* deadband) override;
  STDMETHOD(SetClientGroupHandle)(DWORD handle) override;
  STDMETHOD(GetClientGroupHandle)(DWORD* handle) override;
  STDMETHOD(SetKeepAlive)(DWORD requested, DWORD* revised) override;
  STDMETHOD(GetKeepAlive)(DWORD* keepAlive) override;
  STDMETHOD(SetBackgroundClient)() override;
  STDMETHOD(LockItems)() override;
  STDMETHOD(UnlockItems)() override;
  STDMETHOD(AddItem)(IKeldaDAItem* item) override;
  STDMETHOD(RemoveItem)(IKeldaDAItem* item) override;
  STDMETHOD(ReserveItems)(DWORD count) override;
  STDMETHOD(Disconnect)() override;
  STDMETHOD(HasNoCallback)() override;
  STDMETHOD(SendReadComplete)(DWORD transactionID, DWORD count, DWORD* handles, FILETIME* timeStamps,
                              WORD* qualities, VARIANT* values, HRESULT* errors) override;
  STDMETHOD(SendReadCompleteMaxAge)(DWORD transactionID, DWORD count, DWORD* handles, VARIANT* values,
                                    WORD* qualities, FILETIME* timeStamps, HRESULT* errors) override;
  STDMETHOD(SendWriteComplete)(DWORD transactionID, DWORD count, DWORD* handles, HRESULT* errors) override;
  STDMETHOD(SendWriteCompleteVQT)(DWORD transactionID, DWORD count, DWORD* handles, HRESULT* errors) override;
  STDMETHOD(SendCancelComplete)(DWORD transactionID) override;
  STDMETHOD(SendRefreshData)(DWORD transactionID, DWORD count, DWORD* handles, VARIANT* values, WORD* qualities,
                             FILETIME* timeStamps, HRESULT* errors) override;
  STDMETHOD(Refresh)(DWORD transactionID, DWORD source) override;
  STDMETHOD(RefreshToConnection)(DWORD connection, DWORD source, DWORD transactionID) override;
  STDMETHOD(PushChange)(IKeldaDAItem* item, FILETIME timeStamp, WORD quality, HRESULT error,
                        const VARIANT* value) override;

  // IDataObject: the DA 1.0 data transfer (OPCSubscriptionDataObject.cpp)
  STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
  STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
  STDMETHOD(QueryGetData)(FORMATETC* pformatetc) override;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
  STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
  STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
  STDMETHOD(DUnadvise)(DWORD dwConnection) override;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) override;

  // IKeldaStreamSender
  STDMETHOD(SendStreamDataChange)() override;
  STDMETHOD(SendStreamToConnection)(DWORD connection, CLIPFORMAT formatOverride, DWORD transactionID,
                                    HRESULT status, const SStreamItems* items) override;
  STDMETHOD(GetAdviseFormat)(DWORD connection, STATDATA* advise) override;

  // IKeldaActivation (the revised rate comes from IKeldaSubscription::GetUpdateRate)
  STDMETHOD(IsForegroundClient)() override;
  STDMETHOD(IsBackgroundClient)() override;
  STDMETHOD_(IKeldaActivation*, Activation)() override { return this; }

  // The update engine's own operations, public for the scheduler's callbacks and for tests that
  // drive passes themselves.
  // One run of the periodic update task.
  void OnUpdateTick();
  // One run of the keep-alive task.
  void OnKeepAlive();
  // Sends every member (all) or the changed ones; 0 when a data change went out, 1 when nothing
  // was sent (nothing to send, abandoned in the initial-delay window, or no sink accepted it).
  DWORD UpdatePass(BOOL all, BOOL inDelay);
  // Sends the pending changes of update method 1; 1 when there were none.
  DWORD PendingChangePass();
  // The time of the last data change or keep-alive sent (null before the first).
  FILETIME GetLastUpdateTime();

 private:
  // Values to deliver in one callback, in flat arrays; owns its VARIANTs.
  struct SDelivery {
    std::vector<DWORD> handles;
    std::vector<VARIANT> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timeStamps;
    std::vector<HRESULT> errors;
    SDelivery() = default;
    SDelivery(const SDelivery&) = delete;
    SDelivery& operator=(const SDelivery&) = delete;
    ~SDelivery();
    void Reserve(size_t count);
    // One entry with a default-initialised value, which the caller fills.
    VARIANT* Append(DWORD handle, WORD quality, FILETIME timeStamp, HRESULT error);
    void Clear();
    DWORD Count() const { return static_cast<DWORD>(handles.size()); }
  };
  struct SPendingChange {
    // Held so that its address names no other item while the change waits.
    CComPtr<IKeldaDAItem> item;
    FILETIME timeStamp;
    WORD quality;
    HRESULT error;
    CComVariant value;
  };

  // Tells the member's tag of the item's registration (register true) or its end.
  HRESULT RegisterWithTag(IKeldaDAItem* item, bool registration);
  // GetData and GetDataHere: the active items' cached values as one stream.
  HRESULT GetItemsData(FORMATETC* format, STGMEDIUM* medium, bool allocate);
  // Traces "Calling " and the name; answers the component (null before SetComponent).
  CComPtr<IKeldaComponent> TraceCalling(LPCWSTR traceName);
  // Counts a DA 1.0 advise call and traces it as a call into the holder.
  void NoteAdviseCall(DWORD counter, LPCWSTR traceName);
  // Whether a DA 1.0 client advised the group's data object.
  bool HasAdvise();
  CComPtr<IKeldaComponent> Component();
  // Starts or stops the update task as active, enabled and membership ask.
  HRESULT UpdateActivation();
  // Under the state lock.
  HRESULT StartUpdates();
  void StopUpdates();
  void RescheduleUpdates();
  void ResetInitialUpdate();
  bool IsInInitialDelay();
  // Under the state lock: the running update task is replaced by one due in 100 ms.
  void RearmUpdateTask();
  void ClearPendingChanges();
  // Under the item lock: the item's change dropped, once no push of it can come any more.
  void DropPendingChange(IKeldaDAItem* item);

  HRESULT SendDataChange(const SDelivery& delivery);
  HRESULT CallOnDataChange(DWORD transactionID, DWORD count, DWORD* handles, VARIANT* values, WORD* qualities,
                           FILETIME* timeStamps, HRESULT* errors);
  // Calls every connected sink through call(sink, clientGroupHandle) with the counting and the
  // "Calling " trace of the callback; S_OK when every sink accepted it.
  template <class Call>
  HRESULT CallSinks(DWORD counterId, LPCWSTR traceName, Call&& call);
  // The last update time, and for a data change the group's and the server's.
  void NoteDelivery(FILETIME time, bool dataChange);
  // Under the keep-alive lock.
  HRESULT ScheduleKeepAlive(const FILETIME& due);
  HRESULT RescheduleKeepAlive(const FILETIME& due);
  void CancelKeepAlive();
  // Every member's value from the cache (ReadVQT) or from the devices.
  HRESULT ReadAllFromCache(SDelivery* delivery);
  HRESULT ReadAllFromDevice(SDelivery* delivery);
  // Either of the two by source (1 the cache, 2 the devices); E_INVALIDARG for another source.
  HRESULT ReadAll(DWORD source, SDelivery* delivery);
  // The members, referenced, in set order.
  std::vector<CComPtr<IKeldaDAItem>> Members();

  static DWORD UpdateTaskCallback(void* context);
  static DWORD KeepAliveTaskCallback(void* context);

  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaScanner> m_scanner;
  // Written under the state lock; read without it by tags and items, which call in holding locks
  // that come after the subscription's.
  std::atomic<DWORD> m_background{0};
  std::atomic<DWORD> m_foreground{1};
  std::atomic<DWORD> m_updateRate{0};
  std::atomic<DWORD> m_updateMethod{0};
  std::atomic<bool> m_running{false};
  DWORD m_minUpdateRate = 0;
  DWORD m_defaultUpdateRate = 0;
  DWORD m_initialUpdateDelay = 0;
  FILETIME m_delayEnd{};
  BOOL m_inDelay = FALSE;
  DWORD m_updateTask = 0;
  BOOL m_enable = FALSE;
  FILETIME m_lastUpdateTime{};
  // Whether this run's initial full update went out.
  bool m_initialUpdateDone = false;
  // Counts the runs of the update task: a tick of an earlier run (the group was stopped and
  // started while it sent) neither settles nor re-arms the initial update of the run now going.
  DWORD m_run = 0;
  CRITICAL_SECTION m_stateLock;

  CItemSet m_items;
  // Written under the item lock, so that a batch sees it stable while it adds members.
  std::atomic<BOOL> m_active{FALSE};
  // Set when the set became empty or non-empty; UnlockItems then starts or stops the updates.
  bool m_membershipChanged = false;
  CRITICAL_SECTION m_itemLock;

  DWORD m_clientGroupHandle = 0;
  // Read by every item's value update, on the channels' workers at once: no lock to meet there.
  std::atomic<FLOAT> m_percentDeadband{0.0f};
  // The formats GetData may serve: the data formats once a data change was sent since the item
  // set last changed (kStreamFormatData), none before.
  DWORD m_dataAvailable = 0;
  CRITICAL_SECTION m_settingsLock;
  // Made at the final construction, which fails without it.
  CComPtr<IDataAdviseHolder> m_adviseHolder;
  DWORD m_keepAlive = 0;
  DWORD m_keepAliveTask = 0;
  CRITICAL_SECTION m_keepAliveLock;

  // By item: keyed by client handle, a change outlived its item's removal or deactivation and
  // went out under a handle that by then named another item, or none.
  std::map<IKeldaDAItem*, SPendingChange> m_pending;
  CRITICAL_SECTION m_pendingLock;

  // The owning group, not counted: the group clears it before it goes.
  IKeldaDAGroup* m_group = nullptr;
  CRITICAL_SECTION m_groupLock;
};
