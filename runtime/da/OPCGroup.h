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
#include <map>
#include <string>
#include <string_view>

#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"
#include "platform/kernel/sync.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/da/IKeldaAsyncRequest.h"
#include "runtime/da/IKeldaDAComponent.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaServer.h"
#include "runtime/da/IKeldaSubscription.h"
#include "runtime/da/ItemSet.h"
#include "runtime/da/OPCGroupAsIOPCAsyncIO.h"

struct IKeldaTag;

// IOPCAsyncIO2 and IKeldaDAGroup both declare SetEnable(BOOL): the client's call refuses a group
// without a connected callback, the server's does not. These bases give each its own body.
struct IOPCAsyncIO3Entry : IOPCAsyncIO3 {
  STDMETHOD(SetEnable)(BOOL bEnable) final { return SetCallbackEnable(bEnable); }
  virtual HRESULT SetCallbackEnable(BOOL enable) = 0;

 protected:
  ~IOPCAsyncIO3Entry() = default;
};
struct IKeldaDAGroupEntry : IKeldaDAGroup {
  STDMETHOD(SetEnable)(BOOL enable) final { return SetGroupEnable(enable); }
  virtual HRESULT SetGroupEnable(BOOL enable) = 0;

 protected:
  ~IKeldaDAGroupEntry() = default;
};

class COPCGroupAsIDataObject;

class COPCGroup : public CComObjectRootEx<CComMultiThreadModel>,
                  public IOPCItemMgt,
                  public IOPCItemDeadbandMgt,
                  public IConnectionPointContainer,
                  public IOPCGroupStateMgt2,
                  public IOPCSyncIO2,
                  public IOPCAsyncIO3Entry,
                  public IKeldaDAGroupEntry {
 public:
  BEGIN_COM_MAP(COPCGroup)
  COM_INTERFACE_ENTRY(IOPCItemMgt)
  COM_INTERFACE_ENTRY(IOPCItemDeadbandMgt)
  COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(IID_IDataObject, COPCGroupAsIDataObject, m_dataTearOff)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IOPCGroupStateMgt2)
  COM_INTERFACE_ENTRY2(IOPCGroupStateMgt, IOPCGroupStateMgt2)
  COM_INTERFACE_ENTRY(IOPCSyncIO2)
  COM_INTERFACE_ENTRY2(IOPCSyncIO, IOPCSyncIO2)
  COM_INTERFACE_ENTRY(IOPCAsyncIO3)
  COM_INTERFACE_ENTRY2(IOPCAsyncIO2, IOPCAsyncIO3)
  COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(IID_IOPCAsyncIO, COPCGroupAsIOPCAsyncIO, m_asyncIO)
  COM_INTERFACE_ENTRY(IKeldaDAGroup)
  COM_INTERFACE_ENTRY2(IKeldaGroup, IKeldaDAGroup)
  END_COM_MAP()

  // Makes a group inside its removable wrapper.
  static HRESULT Create(IKeldaDAGroup** group);
  // For the tracing of the tear-off's entry steps.
  IKeldaComponent* Component() const { return m_component; }

  COPCGroup();
  ~COPCGroup() override;
  // Tells the server that the group goes away and lets the cached tear-offs go.
  void FinalRelease();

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

  // IOPCSyncIO
  STDMETHOD(Read)(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                  HRESULT** ppErrors) override;
  STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) override;
  // IOPCSyncIO2
  STDMETHOD(ReadMaxAge)(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, VARIANT** ppvValues,
                        WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors) override;
  STDMETHOD(WriteVQT)(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) override;

  // IOPCAsyncIO2 (SetEnable through IOPCAsyncIO3Entry)
  STDMETHOD(Read)(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                  HRESULT** ppErrors) override;
  STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                   DWORD* pdwCancelID, HRESULT** ppErrors) override;
  STDMETHOD(Refresh2)(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) override;
  STDMETHOD(Cancel2)(DWORD dwCancelID) override;
  STDMETHOD(GetEnable)(BOOL* pbEnable) override;
  HRESULT SetCallbackEnable(BOOL enable) override;
  // IOPCAsyncIO3
  STDMETHOD(ReadMaxAge)(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, DWORD dwTransactionID,
                        DWORD* pdwCancelID, HRESULT** ppErrors) override;
  STDMETHOD(WriteVQT)(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, DWORD dwTransactionID,
                      DWORD* pdwCancelID, HRESULT** ppErrors) override;
  STDMETHOD(RefreshMaxAge)(DWORD dwMaxAge, DWORD dwTransactionID, DWORD* pdwCancelID) override;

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
  HRESULT SetGroupEnable(BOOL enable) override;
  STDMETHOD(SetRemoved)(BOOL removed) override;
  STDMETHOD(IsRemoved)() override;
  STDMETHOD(AttachConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(IsAlwaysUpdateTimestamp)() override;
  STDMETHOD(IsAlwaysForceUpdate)() override;
  STDMETHOD(NoteDataChangeTime)(FILETIME time) override;
  STDMETHOD(Disconnect)() override;
  STDMETHOD(LookupItem)(DWORD serverHandle, IKeldaDAItem** item) override;
  STDMETHOD(AddPropertyItems)(LPCWSTR itemID, DWORD count, const DWORD* propertyIds, OPCITEMRESULT** results,
                              HRESULT** errors) override;
  STDMETHOD(RemoveItems)(DWORD count, const DWORD* serverHandles, HRESULT** errors) override;
  STDMETHOD(CreateItemEnumerator)(IKeldaEnumItem** enumerator) override;
  STDMETHOD(ReadCache)(DWORD count, const DWORD* serverHandles, IKeldaItem** items, DWORD* clientHandles,
                       FILETIME* timeStamps, WORD* qualities, VARIANT* values, HRESULT* errors) override;
  STDMETHOD(Read)(DWORD source, DWORD count, const DWORD* serverHandles, OPCITEMSTATE** itemValues,
                  HRESULT** errors) override;
  STDMETHOD(ReadItems)(DWORD count, IKeldaDAItem** items, const DWORD* maxAges, VARIANT** values, WORD** qualities,
                       FILETIME** timeStamps, HRESULT** errors) override;
  STDMETHOD(RefreshItems)(DWORD maxAge, DWORD* count, DWORD** clientHandles, VARIANT** values,
                          WORD** qualities, FILETIME** timeStamps, HRESULT** errors) override;
  STDMETHOD(GetActiveClientHandles)(DWORD* count, DWORD** clientHandles) override;
  STDMETHOD(WriteItemsVQT)(DWORD count, const DWORD* serverHandles, const OPCITEMVQT* values,
                           HRESULT** errors) override;
  STDMETHOD(RegisterRequest)(DWORD transactionID, DWORD cancelID, IKeldaAsyncRequest* request) override;
  STDMETHOD(UnregisterRequest)(DWORD transactionID, DWORD cancelID) override;

  // The object itself.
  virtual COPCGroup* GetThis() { return this; }
  // The bodies of the client methods; each counts its call first.
  virtual HRESULT _GetState(DWORD* updateRate, BOOL* active, LPWSTR* name, LONG* timeBias, FLOAT* percentDeadband,
                            DWORD* locale, OPCHANDLE* clientGroup, OPCHANDLE* serverGroup);
  virtual HRESULT _SetState(const DWORD* requestedRate, DWORD* revisedRate, const BOOL* active, const LONG* timeBias,
                            const FLOAT* percentDeadband, const DWORD* locale, const OPCHANDLE* clientGroup);
  virtual HRESULT _SetName(LPCWSTR name);
  // The IOPCPublicGroupStateMgt bodies. That interface is not offered, so no client can make a
  // group public; a public group refuses AddItems, ValidateItems and RemoveItems (OPC_E_PUBLIC).
  // _GetState: E_FAIL when removed, E_INVALIDARG without isPublic, else the public flag.
  // _MoveToPublic: E_FAIL when removed or public already, else the group becomes public.
  virtual HRESULT _GetState(BOOL* isPublic);
  virtual HRESULT _MoveToPublic();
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
  virtual HRESULT _Read(DWORD source, DWORD count, const OPCHANDLE* serverHandles, OPCITEMSTATE** itemValues,
                        HRESULT** errors);
  virtual HRESULT _Write(DWORD count, const OPCHANDLE* serverHandles, const VARIANT* values, HRESULT** errors);
  virtual HRESULT _ReadMaxAge(DWORD count, const OPCHANDLE* serverHandles, const DWORD* maxAges, VARIANT** values,
                              WORD** qualities, FILETIME** timeStamps, HRESULT** errors);
  virtual HRESULT _WriteVQT(DWORD count, const OPCHANDLE* serverHandles, const OPCITEMVQT* values, HRESULT** errors);
  virtual HRESULT _AsyncRead(DWORD count, const OPCHANDLE* serverHandles, DWORD transactionID, DWORD* cancelID,
                             HRESULT** errors);
  virtual HRESULT _AsyncWrite(DWORD count, const OPCHANDLE* serverHandles, const VARIANT* values,
                              DWORD transactionID, DWORD* cancelID, HRESULT** errors);
  virtual HRESULT _Refresh2(DWORD source, DWORD transactionID, DWORD* cancelID);
  virtual HRESULT _Cancel2(DWORD cancelID);
  virtual HRESULT _SetEnable(BOOL enable);
  virtual HRESULT _GetEnable(BOOL* enable);
  virtual HRESULT _AsyncReadMaxAge(DWORD count, const OPCHANDLE* serverHandles, const DWORD* maxAges,
                                   DWORD transactionID, DWORD* cancelID, HRESULT** errors);
  virtual HRESULT _AsyncWriteVQT(DWORD count, const OPCHANDLE* serverHandles, const OPCITEMVQT* values,
                                 DWORD transactionID, DWORD* cancelID, HRESULT** errors);
  virtual HRESULT _RefreshMaxAge(DWORD maxAge, DWORD transactionID, DWORD* cancelID);
  // The DA 1.0 entry points, reached through the IOPCAsyncIO tear-off, which makes their requests.
  virtual HRESULT _AsyncIORead(COPCGroupAsIOPCAsyncIO& asyncIO, DWORD connection, DWORD source, DWORD count,
                               const OPCHANDLE* serverHandles, DWORD* transactionID, HRESULT** errors);
  virtual HRESULT _AsyncIOWrite(COPCGroupAsIOPCAsyncIO& asyncIO, DWORD connection, DWORD count,
                                const OPCHANDLE* serverHandles, const VARIANT* values, DWORD* transactionID,
                                HRESULT** errors);
  virtual HRESULT _AsyncIORefresh(COPCGroupAsIOPCAsyncIO& asyncIO, DWORD connection, DWORD source,
                                  DWORD* transactionID);
  virtual HRESULT _AsyncIOCancel(DWORD transactionID);
  // The requests of the DA 2.0 and 3.0 calls, each made by its own factory so that a derived group
  // can make derived requests.
  virtual HRESULT CreateAsync3ReadMaxAge(IKeldaAsyncRequest** request);
  virtual HRESULT CreateAsync3WriteVQT(IKeldaAsyncRequest** request);
  virtual HRESULT CreateAsync3RefreshMaxAge(IKeldaAsyncRequest** request);
  virtual HRESULT CreateAsyncCancel2(IKeldaAsyncRequest** request);
  virtual HRESULT CreateAsyncRead2(IKeldaAsyncRequest** request);
  virtual HRESULT CreateAsyncRefresh2(IKeldaAsyncRequest** request);
  virtual HRESULT CreateAsyncWrite2(IKeldaAsyncRequest** request);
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
  // The common frame of AddItems, ValidateItems and AddPropertyItems, under both group locks: the
  // result and error arrays, and one addition per entry (inside a batch of the subscription when
  // asked); accepted counts the entries that succeeded.
  template <class AddOne>
  HRESULT AddEach(DWORD count, bool batch, OPCITEMRESULT** results, HRESULT** errors, LONG* accepted, AddOne addOne);
  // One definition's item ID as the address space resolved it, kept until its item is made.
  struct SResolvedItemID;
  // Resolves count definitions' item IDs under one hold of the address-space lock.
  void ResolveItemIDs(const OPCITEMDEF* definitions, DWORD count, SResolvedItemID* resolved);
  // itemID: the definition's item ID as measured; resolved: the path that resolved canonicalItemID, or null.
  HRESULT AddItem(bool validate, const OPCITEMDEF& definition, std::wstring_view itemID, LPCWSTR canonicalItemID,
                  DWORD propertyId, CResolvedItemPath* resolved, OPCITEMRESULT* result);
  // Binds a new item to its group, subscription (not a validated one's), tag and settings; fills the
  // result's type and rights.
  HRESULT CreateItem(bool validate, IKeldaDAItem* item, const OPCITEMDEF& definition, std::wstring_view itemID,
                     IKeldaTag* tag, DWORD propertyId, OPCITEMRESULT* result);
  // The tag of an item: shared through the scanner for a group item, stand-alone for a validation.
  HRESULT RequestTag(bool validate, LPCWSTR accessPath, LPCWSTR itemID, CResolvedItemPath* resolved, IKeldaTag** tag);
  HRESULT ReleaseTag(IKeldaTag* tag);
  // Takes the item out of the handle table, the subscription and the item set and releases the
  // group's client of its tag (the item keeps the tag until it is destroyed).
  HRESULT RemoveItem(OPCHANDLE serverHandle);
  // Every item of the group, removed when the group is.
  HRESULT RemoveAllItems();
  // Reads the items through a new read operation of the scanner on the calling thread, into the
  // caller's arrays of count entries.
  HRESULT ReadFromDevice(DWORD count, IKeldaDAItem* const* items, DWORD* clientHandles, FILETIME* timeStamps,
                         WORD* qualities, VARIANT* values, HRESULT* errors);
  // Whether the group may refresh: not removed, active, with an active item (else E_FAIL). Under
  // the state lock.
  HRESULT CheckRefreshable();
  // The common frame of the DA 2.0 and 3.0 item requests: set-up, item lookup, the kind's own data
  // (extra, given the error array and the accepted count), queueing. A call that fails hands out
  // no error array and leaves nothing queued.
  template <class Extra>
  HRESULT QueueItemRequest(IKeldaAsyncRequest* request, DWORD transactionID, DWORD count,
                           const OPCHANDLE* serverHandles, const VARIANT* values, DWORD* cancelID, HRESULT** errors,
                           Extra extra);
  // The common frame of the DA 1.0 read and write: set-up with the connection (and the source of
  // a read, when hasSource), item lookup, queueing under the DA 1.0 transaction ID. The request is
  // queued also when no handle was valid; the per-handle codes go to the caller.
  HRESULT QueueDA10ItemRequest(IKeldaAsyncRequest* request, DWORD connection, bool hasSource, DWORD source,
                               DWORD count, const OPCHANDLE* serverHandles, const VARIANT* values,
                               DWORD* transactionID, HRESULT** errors);
  // Registers and queues a set-up request and writes the ID the caller gets back.
  HRESULT QueueRequest(IKeldaAsyncRequest* request, bool transactionID, DWORD* id);
  // Withdraws every pending request when the group is removed: S_FALSE when one had started.
  HRESULT CancelAllRequests();
  // How ForEachHandle calls: one call per handle, or all of them inside one batch of the
  // subscription; a removal is also refused on a public group.
  enum class EHandleCalls { kEach, kBatch, kRemoval };
  // The common frame of the per-handle methods: public and removed tests, argument test, the error
  // array, and one call per handle (with the item looked up).
  template <class PerItem>
  HRESULT ForEachHandle(DWORD count, const OPCHANDLE* serverHandles, HRESULT** errors, EHandleCalls calls,
                        PerItem perItem);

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
  // Read without a lock: device operations ask for it while they hold their own lock.
  std::atomic<LCID> m_locale{0};
  DWORD m_serverHandle = 0;
  // Set only by _MoveToPublic.
  BOOL m_public = FALSE;
  std::atomic<BOOL> m_removed{FALSE};
  BOOL m_alwaysForceUpdate = FALSE;
  BOOL m_alwaysUpdateTimestamp = TRUE;
  CRITICAL_SECTION m_stateLock;
  // The group's items; the item handle table holds the references.
  CItemSet m_items;
  CRITICAL_SECTION m_itemsLock;
  // The queued asynchronous requests; after the state lock and the items lock.
  std::map<DWORD, CComPtr<IKeldaAsyncRequest>> m_pendingByTransaction;
  std::map<DWORD, CComPtr<IKeldaAsyncRequest>> m_pendingByCancel;
  CRITICAL_SECTION m_requestLock;
  CComPtr<IUnknown> m_asyncIO;  // the IOPCAsyncIO tear-off, made on first request
  // The DA 1.0 IDataObject, made on the first request.
  CComPtr<IUnknown> m_dataTearOff;
};

// The tear-off's class completes the interface table above.
#include "runtime/da/OPCGroupAsIDataObject.h"
