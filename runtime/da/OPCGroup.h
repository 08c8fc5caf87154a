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
#include <set>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"
#include "platform/kernel/sync.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/core/IKeldaComponent.h"
#include "runtime/da/IKeldaDAComponent.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaServer.h"
#include "runtime/da/IKeldaSubscription.h"
#include "runtime/opc/opcda.h"

struct IKeldaTag;

class COPCGroupAsIDataObject;

class COPCGroup : public CComObjectRootEx<CComMultiThreadModel>,
                  public IOPCItemMgt,
                  public IOPCItemDeadbandMgt,
                  public IConnectionPointContainer,
                  public IOPCGroupStateMgt2,
                  public IKeldaDAGroup {
 public:
  BEGIN_COM_MAP(COPCGroup)
  COM_INTERFACE_ENTRY(IOPCItemMgt)
  COM_INTERFACE_ENTRY(IOPCItemDeadbandMgt)
  COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(IID_IDataObject, COPCGroupAsIDataObject, m_dataTearOff)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IOPCGroupStateMgt2)
  COM_INTERFACE_ENTRY2(IOPCGroupStateMgt, IOPCGroupStateMgt2)
  COM_INTERFACE_ENTRY(IKeldaDAGroup)
  COM_INTERFACE_ENTRY2(IKeldaGroup, IKeldaDAGroup)
  END_COM_MAP()

  // Makes a group inside its removable wrapper.
  static HRESULT Create(IKeldaDAGroup** group);

  COPCGroup();
  ~COPCGroup() override;

  // IOPCItemMgt
  STDMETHOD(AddItems)(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) override;
  STDMETHOD(ValidateItems)(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                           OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) override;
  STDMETHOD(RemoveItems)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;
  STDMETHOD(SetActiveState)(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) override;
  STDMETHOD(SetClientHandles)(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors) override;
  STDMETHOD(SetDatatypes)(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                          HRESULT** ppErrors) override;
  STDMETHOD(CreateEnumerator)(REFIID riid, LPUNKNOWN* ppUnk) override;
  // IOPCItemDeadbandMgt
  STDMETHOD(SetItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, FLOAT* pPercentDeadband, HRESULT** ppErrors) override;
  STDMETHOD(GetItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, FLOAT** ppPercentDeadband,
                             HRESULT** ppErrors) override;
  STDMETHOD(ClearItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;

  // IConnectionPointContainer: the subscription's IOPCDataCallback point.
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;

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
  virtual HRESULT _EnumConnectionPoints(IEnumConnectionPoints** points);
  virtual HRESULT _FindConnectionPoint(REFIID riid, IConnectionPoint** point);
  virtual HRESULT _SetKeepAlive(DWORD keepAlive, DWORD* revised);
  virtual HRESULT _GetKeepAlive(DWORD* keepAlive);
  virtual HRESULT _RemoveItems(DWORD count, const OPCHANDLE* serverHandles, HRESULT** errors);
  virtual HRESULT _SetActiveState(DWORD count, const OPCHANDLE* serverHandles, BOOL active, HRESULT** errors);
  virtual HRESULT _SetClientHandles(DWORD count, const OPCHANDLE* serverHandles, const OPCHANDLE* clientHandles,
                                    HRESULT** errors);
  virtual HRESULT _SetDatatypes(DWORD count, const OPCHANDLE* serverHandles, const VARTYPE* types, HRESULT** errors);
  virtual HRESULT _CreateEnumerator(REFIID riid, LPUNKNOWN* enumerator);
  virtual HRESULT _SetItemDeadband(DWORD count, const OPCHANDLE* serverHandles, const FLOAT* deadbands,
                                   HRESULT** errors);
  virtual HRESULT _GetItemDeadband(DWORD count, const OPCHANDLE* serverHandles, FLOAT** deadbands, HRESULT** errors);
  virtual HRESULT _ClearItemDeadband(DWORD count, const OPCHANDLE* serverHandles, HRESULT** errors);
  // AddItems (validate false) and ValidateItems (validate true).
  virtual HRESULT AddItemsImpl(bool validate, DWORD count, const OPCITEMDEF* definitions, OPCITEMRESULT** results,
                               HRESULT** errors);
  virtual HRESULT CreateItemObject(IKeldaDAItem** item);

 private:
  friend class COPCGroupAsIDataObject;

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
  // Adds this group's items to its clone.
  HRESULT CopyItemsTo(IUnknown* clone);
  // One definition of AddItems or ValidateItems, its item ID resolved by the address space.
  HRESULT AddOneItem(bool validate, const OPCITEMDEF& definition, OPCITEMRESULT* result);
  HRESULT AddItem(bool validate, const OPCITEMDEF& definition, LPCWSTR canonicalItemID, DWORD propertyId,
                  OPCITEMRESULT* result);
  // Binds a new item to its group, subscription, tag and settings; fills the result's type and rights.
  HRESULT CreateItem(IKeldaDAItem* item, const OPCITEMDEF& definition, IKeldaTag* tag, DWORD propertyId,
                     OPCITEMRESULT* result);
  // The tag of an item: shared through the scanner for a group item, stand-alone for a validation.
  HRESULT RequestTag(bool validate, LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag);
  HRESULT ReleaseTag(IKeldaTag* tag);
  // Takes the item out of the handle table, the subscription and the item set and releases its tag.
  HRESULT RemoveItem(OPCHANDLE serverHandle);
  // Every item of the group, removed when the group is.
  HRESULT RemoveAllItems();
  // The common frame of the per-handle methods: removed test, argument test, the error array, and
  // one call per handle (with the item looked up) inside a batch of the subscription when asked.
  template <class PerItem>
  HRESULT ForEachHandle(DWORD count, const OPCHANDLE* serverHandles, HRESULT** errors, bool batch, PerItem perItem);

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
  // The group's items; the item handle table holds the references.
  std::set<IKeldaDAItem*> m_items;
  CRITICAL_SECTION m_itemsLock;
  // The DA 1.0 IDataObject, made on the first request.
  CComPtr<IUnknown> m_dataTearOff;
};

// The tear-off's class completes the interface table above.
#include "runtime/da/OPCGroupAsIDataObject.h"
