#pragma once
// The subscription of one group: holds the state that the delivery of the group's data changes
// needs (update rates, active and enable flags, percent deadband, client group handle,
// keep-alive), the set of the group's active items, and the group's IOPCDataCallback connection
// point. Tags see it through IKeldaActivation while it registers its items with them.
//
// Locks, in this order: the state lock, then the item lock (held by a batch from LockItems to
// UnlockItems; it alone guards the active flag and the members); the settings and keep-alive locks are leaves. The group's locks come before all.

#include <atomic>
#include <set>

#include "platform/com/ConnectionPoint.h"
#include "platform/kernel/sync.h"
#include "runtime/core/IKeldaActivation.h"
#include "runtime/core/IKeldaComponent.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaSubscription.h"
#include "runtime/opc/opcda.h"

class COPCSubscription : public CComObjectRootEx<CComMultiThreadModel>,
                         public IKeldaSubscription,
                         public IKeldaActivation,
                         public IConnectionPointContainerImpl<COPCSubscription>,
                         public IConnectionPointImpl<COPCSubscription, &IOPCDataCallback::kIid> {
 public:
  BEGIN_COM_MAP(COPCSubscription)
  COM_INTERFACE_ENTRY(IKeldaSubscription)
  COM_INTERFACE_ENTRY(IKeldaActivation)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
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

  // IKeldaActivation (the revised rate comes from IKeldaSubscription::GetUpdateRate)
  STDMETHOD(IsForegroundClient)() override;
  STDMETHOD(IsBackgroundClient)() override;

 private:
  // Tells the member's tag of the item's registration (register true) or its end.
  HRESULT RegisterWithTag(IKeldaDAItem* item, bool registration);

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
  CRITICAL_SECTION m_settingsLock;
  DWORD m_keepAlive = 0;
  CRITICAL_SECTION m_keepAliveLock;
};
