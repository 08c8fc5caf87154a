#pragma once
// The OPC Data Access group that a client obtains from IOPCServer::AddGroup. The server object
// creates, attaches, renames and removes it through IKeldaDAGroup; attaching creates the group's
// subscription, which holds the state that the delivery of data changes needs (update rate,
// active and enable flags, percent deadband, client group handle, keep-alive): the group's
// getters and setters of that state forward to it. The group keeps its own identity (name,
// handles, time bias, locale).
//
// Always made inside COPCDeletableObject: once removed, QueryInterface answers E_FAIL and every
// client operation fails. Locks: the state lock before the items lock; the server's group lock
// comes before both, so SetName leaves the state lock before it asks the server to rename.

#include <atomic>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/core/IKeldaComponent.h"
#include "runtime/da/IKeldaDAComponent.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaServer.h"
#include "runtime/da/IKeldaSubscription.h"
#include "runtime/opc/opcda.h"

class COPCGroup : public CComObjectRootEx<CComMultiThreadModel>, public IOPCGroupStateMgt2, public IKeldaDAGroup {
 public:
  BEGIN_COM_MAP(COPCGroup)
  COM_INTERFACE_ENTRY(IOPCGroupStateMgt2)
  COM_INTERFACE_ENTRY2(IOPCGroupStateMgt, IOPCGroupStateMgt2)
  COM_INTERFACE_ENTRY(IKeldaDAGroup)
  COM_INTERFACE_ENTRY2(IKeldaGroup, IKeldaDAGroup)
  END_COM_MAP()

  // Makes a group inside its removable wrapper.
  static HRESULT Create(IKeldaDAGroup** group);

  COPCGroup();
  ~COPCGroup() override;

  // IOPCGroupStateMgt
  STDMETHOD(GetState)(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pPercentDeadband,
                      DWORD* pLCID, OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) override;
  STDMETHOD(SetState)(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
                      FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) override;
  STDMETHOD(SetName)(LPCWSTR szName) override;
  STDMETHOD(CloneGroup)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
  // IOPCGroupStateMgt2
  STDMETHOD(SetKeepAlive)(DWORD dwKeepAliveTime, DWORD* pdwRevisedKeepAliveTime) override;
  STDMETHOD(GetKeepAlive)(DWORD* pdwKeepAliveTime) override;

  // IKeldaGroup
  STDMETHOD(GetItemAt)(DWORD count, const DWORD* serverHandles, IKeldaItem** items, DWORD index,
                       DWORD* clientHandle, IKeldaItem** item) override;
  STDMETHOD(GetLocaleID)(LCID* locale) override;
  // IKeldaDAGroup
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(SetDAComponent)(IKeldaDAComponent* daComponent) override;
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) override;
  STDMETHOD(SetServer)(IKeldaServer* server) override;
  STDMETHOD(GetServer)(IKeldaServer** server) override;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) override;
  STDMETHOD(GetSubscription)(IKeldaSubscription** subscription) override;
  STDMETHOD(SetServerGroupHandle)(DWORD handle) override;
  STDMETHOD(GetServerGroupHandle)(DWORD* handle) override;
  STDMETHOD(SetGroupName)(LPCWSTR name) override;
  STDMETHOD(GetName)(LPWSTR* name) override;
  STDMETHOD(SetTimeBias)(LONG minutes) override;
  STDMETHOD(SetLocaleID)(LCID locale) override;
  STDMETHOD(SetUpdateRate)(DWORD requested) override;
  STDMETHOD(GetUpdateRate)(DWORD* rate) override;
  STDMETHOD(SetClientGroupHandle)(DWORD handle) override;
  STDMETHOD(GetClientGroupHandle)(DWORD* handle) override;
  STDMETHOD(SetPercentDeadband)(FLOAT deadband) override;
  STDMETHOD(GetPercentDeadband)(FLOAT* deadband) override;
  STDMETHOD(SetActive)(BOOL active) override;
  STDMETHOD(SetEnable)(BOOL enable) override;
  STDMETHOD(SetRemoved)(BOOL removed) override;
  STDMETHOD(IsRemoved)() override;
  STDMETHOD(AttachConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(IsAlwaysUpdateTimestamp)() override;
  STDMETHOD(IsAlwaysForceUpdate)() override;
  STDMETHOD(NoteDataChangeTime)(FILETIME time) override;
  STDMETHOD(Disconnect)() override;
  STDMETHOD(LookupItem)(DWORD serverHandle, IKeldaDAItem** item) override;

  // The bodies of the client methods; each counts its call first.
  virtual HRESULT _GetState(DWORD* updateRate, BOOL* active, LPWSTR* name, LONG* timeBias, FLOAT* percentDeadband,
                            DWORD* locale, OPCHANDLE* clientGroup, OPCHANDLE* serverGroup);
  virtual HRESULT _SetState(const DWORD* requestedRate, DWORD* revisedRate, const BOOL* active, const LONG* timeBias,
                            const FLOAT* percentDeadband, const DWORD* locale, const OPCHANDLE* clientGroup);
  virtual HRESULT _SetName(LPCWSTR name);
  virtual HRESULT _CloneGroup(LPCWSTR name, REFIID riid, LPUNKNOWN* group);
  virtual HRESULT _SetKeepAlive(DWORD keepAlive, DWORD* revised);
  virtual HRESULT _GetKeepAlive(DWORD* keepAlive);

 private:
  // The subscription, AddRef'd (null when detached), taken under the state lock so that the
  // caller can call it without the group's locks.
  CComPtr<IKeldaSubscription> Subscription();
  // Runs call on the subscription without the group's locks; E_NOINTERFACE when detached.
  template <class Call>
  HRESULT Forward(Call call) {
    CComPtr<IKeldaSubscription> subscription = Subscription();
    return subscription ? call(subscription.p) : E_NOINTERFACE;
  }
  void Count(DWORD counterId);
  HRESULT Attach(IKeldaServer* server);
  HRESULT Detach();
  // The component settings and the DA component's rates, handed to the new subscription.
  HRESULT ConfigureSubscription(IKeldaSubscription* subscription);

  // Without a reference: the server detaches its groups when it goes, and a counted reference
  // would keep a server with groups alive after its client released it.
  IKeldaServer* m_server = nullptr;
  CComPtr<IKeldaScanner> m_scanner;
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaDAComponent> m_daComponent;
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  CComPtr<IKeldaSubscription> m_subscription;
  CComPtr<IConnectionPointContainer> m_subscriptionPoints;
  std::wstring m_name;
  LONG m_timeBias = 0;
  LCID m_locale = 0;
  DWORD m_serverHandle = 0;
  std::atomic<BOOL> m_removed{FALSE};
  BOOL m_alwaysForceUpdate = FALSE;
  BOOL m_alwaysUpdateTimestamp = TRUE;
  CRITICAL_SECTION m_stateLock;
  CRITICAL_SECTION m_itemsLock;
};
