#pragma once
// The subscription of one group: holds the state that the delivery of the group's data changes
// needs (update rates, active and enable flags, percent deadband, client group handle,
// keep-alive), the set of the group's active items, the group's IOPCDataCallback connection
// point and its DA 1.0 data object with the advises. Tags see it through IKeldaActivation while
// it registers its items with them.
//
// Locks, in this order: the state lock, then the item lock (held by a batch from LockItems to
// UnlockItems; it alone guards the active flag and the members), then the settings lock (which
// also guards the DA 1.0 stream building); the keep-alive lock is a leaf, and so is the advise
// holder's own lock.
// The group's locks come before all. No lock is held while an advise sink or the group's
// IDataObject is called.

#include <atomic>
#include <set>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/dataobject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/IKeldaActivation.h"
#include "runtime/core/IKeldaComponent.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaStreamSender.h"
#include "runtime/da/IKeldaSubscription.h"
#include "runtime/da/SIDataAdviseHolder.h"
#include "runtime/opc/opcda.h"

class COPCSubscription : public CComObjectRootEx<CComMultiThreadModel>,
                         public IKeldaSubscription,
                         public IKeldaActivation,
                         public IConnectionPointContainerImpl<COPCSubscription>,
                         public IConnectionPointImpl<COPCSubscription, &IOPCDataCallback::kIid>,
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

  COPCSubscription();
  ~COPCSubscription() override;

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
  STDMETHOD(Disconnect)() override;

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

 private:
  // Tells the member's tag of the item's registration (register true) or its end.
  HRESULT RegisterWithTag(IKeldaDAItem* item, bool registration);
  // GetData and GetDataHere: the active items' cached values as one stream.
  HRESULT GetItemsData(FORMATETC* format, STGMEDIUM* medium, bool allocate);
  // Traces "Calling " and the name; answers the component (null before SetComponent).
  CComPtr<IKeldaComponent> TraceCalling(LPCWSTR traceName);
  // Counts a DA 1.0 advise call and traces it as a call into the holder.
  void NoteAdviseCall(DWORD counter, LPCWSTR traceName);

  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaScanner> m_scanner;
  IKeldaDAGroup* m_group = nullptr;
  DWORD m_background = 0;
  DWORD m_foreground = 1;
  DWORD m_minUpdateRate = 0;
  DWORD m_defaultUpdateRate = 0;
  DWORD m_updateRate = 0;
  DWORD m_updateMethod = 0;
  DWORD m_initialUpdateDelay = 0;
  BOOL m_enable = FALSE;
  CRITICAL_SECTION m_stateLock;
  std::set<IKeldaDAItem*> m_items;
  // Written under the item lock, so that a batch sees it stable while it adds members.
  std::atomic<BOOL> m_active{FALSE};
  CRITICAL_SECTION m_itemLock;
  DWORD m_clientGroupHandle = 0;
  FLOAT m_percentDeadband = 0.0f;
  // The formats GetData may serve: the data formats once a data change was sent since the item
  // set last changed (kStreamFormatData), none before.
  DWORD m_dataAvailable = 0;
  CRITICAL_SECTION m_settingsLock;
  // Made with the subscription; null only when that failed for want of memory.
  CComPtr<CComObject<CSIDataAdviseHolder>> m_adviseHolder;
  DWORD m_keepAlive = 0;
  CRITICAL_SECTION m_keepAliveLock;
};
