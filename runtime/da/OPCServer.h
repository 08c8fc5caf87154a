#pragma once
// The DA server object: what an OPC Data Access client creates, one per client connection. It
// holds component 0 as a DA client for as long as it lives, owns the client's groups (by name,
// and by server handle in the process-wide group handle table), answers the server status and
// tells its clients, through its IOPCShutdown connection point, when the server is going down.
//
// Locks, in this order: the server lock (references), the group lock (groups map and name
// counter), then a group's own locks. The last-update lock and the handle tables are leaves.
// All three are re-entrant: a new group calls back into the server while AddGroup holds them.
// The browse lock (the client's browse position) comes after the server lock and before the
// group lock: a property value is read through a hidden group while both are held.

#include <map>
#include <string>

#include <vector>

#include "opc/opcda.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/persist.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/core/process/OPCServerObject.h"
#include "runtime/da/IKeldaDAComponent.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaServer.h"
#include "runtime/da/OPCCommon.h"

class COPCInternalServer : public COPCServerObjectBase,
                           public IOPCServer,
                           public COPCCommon,
                           public IOPCServerPublicGroups,
                           public IOPCBrowseServerAddressSpace,
                           public IPersistFile,
                           public IOPCItemProperties,
                           public IOPCBrowse,
                           public IOPCItemIO,
                           public IKeldaServer,
                           public IConnectionPointContainerImpl<COPCInternalServer>,
                           public IConnectionPointImpl<COPCInternalServer, &IOPCShutdown::kIid> {
 public:
  BEGIN_COM_MAP(COPCInternalServer)
  COM_INTERFACE_ENTRY(IOPCServer)
  COM_INTERFACE_ENTRY(IOPCCommon)
  COM_INTERFACE_ENTRY(IOPCServerPublicGroups)
  COM_INTERFACE_ENTRY(IOPCBrowseServerAddressSpace)
  COM_INTERFACE_ENTRY(IPersistFile)
  COM_INTERFACE_ENTRY(IPersist)
  COM_INTERFACE_ENTRY(IOPCItemProperties)
  COM_INTERFACE_ENTRY(IOPCBrowse)
  COM_INTERFACE_ENTRY(IOPCItemIO)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IKeldaServer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(COPCInternalServer)
  CONNECTION_POINT_ENTRY(IOPCShutdown::kIid)
  END_CONNECTION_POINT_MAP()

  COPCInternalServer();
  ~COPCInternalServer() override;

  HRESULT FinalConstruct();
  void FinalRelease();

  // IOPCServer
  STDMETHOD(AddGroup)(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                      LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                      DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) override;
  STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
  STDMETHOD(GetGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
  STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) override;
  STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) override;
  STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) override;

  // IOPCCommon::GetErrorString; the IOPCCommon methods themselves come from COPCCommon.
  using COPCCommon::GetErrorString;

  // IOPCServerPublicGroups: no client can reach a public group.
  STDMETHOD(GetPublicGroupByName)(LPCWSTR, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }
  STDMETHOD(RemovePublicGroup)(OPCHANDLE, BOOL) override { return E_NOTIMPL; }

  // IOPCBrowseServerAddressSpace
  STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE* pNameSpaceType) override;
  STDMETHOD(ChangeBrowsePosition)(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) override;
  STDMETHOD(BrowseOPCItemIDs)(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria, VARTYPE vtDataTypeFilter,
                              DWORD dwAccessRightsFilter, LPENUMSTRING* ppIEnumString) override;
  STDMETHOD(GetItemID)(LPWSTR szItemDataID, LPWSTR* szItemID) override;
  STDMETHOD(BrowseAccessPaths)(LPCWSTR szItemID, LPENUMSTRING* ppIEnumString) override;

  // IPersistFile: the configuration object's, but Load refuses a path that is not a regular file.
  STDMETHOD(GetClassID)(CLSID* pClassID) override;
  STDMETHOD(IsDirty)() override;
  STDMETHOD(Load)(LPCOLESTR pszFileName, DWORD dwMode) override;
  STDMETHOD(Save)(LPCOLESTR pszFileName, BOOL fRemember) override;
  STDMETHOD(SaveCompleted)(LPCOLESTR pszFileName) override;
  STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName) override;

  // IOPCItemProperties
  STDMETHOD(QueryAvailableProperties)(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                      LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) override;
  STDMETHOD(GetItemProperties)(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData,
                               HRESULT** ppErrors) override;
  STDMETHOD(LookupItemIDs)(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
                           HRESULT** ppErrors) override;

  // IOPCBrowse
  STDMETHOD(GetProperties)(DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues,
                           DWORD dwPropertyCount, DWORD* pdwPropertyIDs,
                           OPCITEMPROPERTIES** ppItemProperties) override;
  STDMETHOD(Browse)(LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                    OPCBROWSEFILTER dwBrowseFilter, LPWSTR szElementNameFilter, LPWSTR szVendorFilter,
                    BOOL bReturnAllProperties, BOOL bReturnPropertyValues, DWORD dwPropertyCount,
                    DWORD* pdwPropertyIDs, BOOL* pbMoreElements, DWORD* pdwCount,
                    OPCBROWSEELEMENT** ppBrowseElements) override;

  // IOPCItemIO
  STDMETHOD(Read)(DWORD dwCount, LPCWSTR* pszItemIDs, DWORD* pdwMaxAge, VARIANT** ppvValues, WORD** ppwQualities,
                  FILETIME** ppftTimeStamps, HRESULT** ppErrors) override;
  STDMETHOD(WriteVQT)(DWORD dwCount, LPCWSTR* pszItemIDs, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) override;

  // IKeldaServer
  STDMETHOD(RenameGroup)(LPCWSTR oldName, LPCWSTR newName) override;
  STDMETHOD(NewGroupEnumerator)(IKeldaEnumGroup** enumerator) override;
  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** addressSpace) override;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) override;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) override;
  STDMETHOD(GetGroupByHandle)(DWORD serverHandle, IKeldaDAGroup** group) override;
  STDMETHOD(SetLastUpdateTime)(FILETIME time) override;
  STDMETHOD(SendShutdownRequest)(LPCWSTR reason) override;
  STDMETHOD(AttachConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(GetComponent)(IKeldaComponent** component) override;
  STDMETHOD(NoOperation)(DWORD) override { return S_OK; }
  STDMETHOD(DisconnectGroups)() override;

  IUnknown* GetIdentity() override { return GetUnknown(); }

  // Counts IOPCServer::GetErrorString before the shared text body.
  HRESULT GetErrorStringForLocale(HRESULT code, LCID locale, LPWSTR* text) override;

  // The bodies. _AddGroup is not counted (IOPCServer::AddGroup counts before it); clientCall
  // is 1 for a client's group, whose enable state starts on.
  virtual HRESULT _AddGroup(LPCWSTR name, BOOL active, BOOL clientCall, DWORD requestedRate, OPCHANDLE clientHandle,
                            const LONG* timeBias, const FLOAT* percentDeadband, LCID locale, OPCHANDLE* serverHandle,
                            DWORD* revisedRate, REFIID riid, LPUNKNOWN* group);
  virtual HRESULT _GetGroupByName(LPCWSTR name, REFIID riid, LPUNKNOWN* group);
  virtual HRESULT _RemoveGroup(OPCHANDLE serverHandle, BOOL force);
  virtual HRESULT _CreateGroupEnumerator(OPCENUMSCOPE scope, REFIID riid, LPUNKNOWN* enumerator);
  virtual HRESULT _GetStatus(OPCSERVERSTATUS** ppServerStatus);
  virtual HRESULT CreateGroupObject(IKeldaDAGroup** group);
  // The browse and property bodies (OPCServerItemServices.cpp).
  virtual HRESULT _QueryOrganization(OPCNAMESPACETYPE* organization);
  virtual HRESULT _ChangeBrowsePosition(OPCBROWSEDIRECTION direction, LPCWSTR name);
  virtual HRESULT _BrowseOPCItemIDs(OPCBROWSETYPE filterType, LPCWSTR filter, VARTYPE dataTypeFilter,
                                    DWORD accessRightsFilter, LPENUMSTRING* enumerator);
  virtual HRESULT GetItemIDAtPosition(LPCWSTR name, LPWSTR* itemID);
  virtual HRESULT _GetItemProperties(LPWSTR itemID, DWORD count, DWORD* propertyIds, VARIANT** values,
                                     HRESULT** errors);
  virtual HRESULT _GetProperties(DWORD itemCount, LPWSTR* itemIDs, BOOL returnValues, DWORD propertyCount,
                                 DWORD* propertyIds, OPCITEMPROPERTIES** itemProperties);
  virtual HRESULT _Browse(LPWSTR itemID, LPWSTR* continuationPoint, DWORD maxElements, OPCBROWSEFILTER filter,
                          LPWSTR elementNameFilter, LPWSTR vendorFilter, BOOL returnAllProperties,
                          BOOL returnValues, DWORD propertyCount, DWORD* propertyIds, BOOL* moreElements,
                          DWORD* count, OPCBROWSEELEMENT** elements);
  virtual HRESULT _Read(DWORD count, LPCWSTR* itemIDs, DWORD* maxAges, VARIANT** values, WORD** qualities,
                        FILETIME** timeStamps, HRESULT** errors);
  virtual HRESULT _WriteVQT(DWORD count, LPCWSTR* itemIDs, OPCITEMVQT* values, HRESULT** errors);
  // The first free name "$$<n>" (hidden) or "$Group_<n>" from the name counter, which then grows by 1.
  virtual std::wstring GenerateGroupName(bool hidden);
  DWORD GetComponentId() const { return 0; }

 protected:
  // Set for a client's object; the DA component's own object only finds the running component.
  bool m_createdByClient = false;

 private:
  // Attaches to the running component: configuration, scanner, common part, name counter.
  HRESULT AttachRuntime();
  HRESULT InitializeGroup(IKeldaDAGroup* group, const std::wstring& name, BOOL active, BOOL clientCall, DWORD rate,
                          OPCHANDLE clientHandle, LONG timeBias, FLOAT deadband, LCID locale);
  // The steps of a removal: inactive, disabled, removed, detached, without scanner.
  static HRESULT ShutDownGroup(IKeldaDAGroup* group);
  // Undoes an AddGroup whose group is already in the handle table (and maybe in the map).
  void UndoAddGroup(IKeldaDAGroup* group, DWORD serverHandle, const std::wstring& name);

  // The configuration's IPersistFile, or E_NOINTERFACE without one.
  HRESULT GetPersistence(IPersistFile** persistence);
  // An IPersistFile method: counted, under the server lock, on the configuration's.
  template <class Call>
  HRESULT CallPersistence(LPCWSTR traceName, DWORD counter, Call&& call);
  // Browse position steps; the browse lock is held.
  HRESULT BrowseUp();
  HRESULT BrowseDown(LPCWSTR name);
  void BrowseToRoot();
  HRESULT BrowseTo(LPCWSTR path);
  // Frees the client's positions and starts again at the root of addressSpace (none without one).
  // Called under the server lock.
  void ResetBrowsePosition(IKeldaAddressSpace* addressSpace);
  // Adds the properties of one item to a hidden group of this call only, reads them from the
  // devices and removes them and the group, all through the group's toolkit interface. Per
  // property: the add or read error, the state read and (when asked) whether the group accepted
  // it. S_FALSE when none was added; the whole item's error when the first one names no item.
  HRESULT ReadThroughPropertyGroup(LPCWSTR itemID, DWORD count, const DWORD* propertyIds, HRESULT* errors,
                                   OPCITEMSTATE* states, std::vector<bool>* accepted);
  // The values of an item's successful properties of a GetProperties or Browse answer, read
  // through a property group; browse keeps the group's own errors and drops the texts of failed
  // properties.
  void ReadPropertyValues(LPCWSTR itemID, OPCITEMPROPERTIES* item, bool browse);
  // The item IO group's steps: made through IOPCServer::AddGroup, items added, the call made,
  // the errors corrected, the group removed.
  template <class Call>
  HRESULT CallThroughItemIOGroup(DWORD count, LPCWSTR* itemIDs, bool write, HRESULT** errors, Call&& call);

  CComPtr<IKeldaDAComponent> m_daComponent;
  CComPtr<IKeldaConfiguration> m_configuration;
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  CComPtr<IKeldaScanner> m_scanner;
  CRITICAL_SECTION m_serverLock;
  std::map<std::wstring, CComPtr<IKeldaDAGroup>> m_groups;
  DWORD m_nameCounter = 1;
  CRITICAL_SECTION m_groupLock;
  FILETIME m_lastUpdateTime{0, 0};
  CRITICAL_SECTION m_lastUpdateLock;
  // From the root to the current branch, positions of m_browseAddressSpace.
  std::vector<COPCBranchPos*> m_browsePosition;
  CComPtr<IKeldaAddressSpace> m_browseAddressSpace;
  CRITICAL_SECTION m_browseLock;
};

// The server object made by COM for a client: it is a client of the component.
class COPCServer : public COPCInternalServer {
 public:
  COPCServer() { m_createdByClient = true; }
};
