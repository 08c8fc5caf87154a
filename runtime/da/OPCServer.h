#pragma once
// The DA server object: what an OPC Data Access client creates, one per client connection. It
// holds component 0 as a DA client for as long as it lives, owns the client's groups (by name,
// and by server handle in the process-wide group handle table), answers the server status and
// tells its clients, through its IOPCShutdown connection point, when the server is going down.
//
// Locks, in this order: the server lock (references), the group lock (groups map and name
// counter), then a group's own locks. The last-update lock and the handle tables are leaves.
// All three are re-entrant: a new group calls back into the server while AddGroup holds them.

#include <map>
#include <string>

#include "platform/com/ConnectionPoint.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/core/OPCServerObject.h"
#include "runtime/da/IKeldaDAComponent.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaServer.h"
#include "runtime/da/OPCCommon.h"
#include "runtime/opc/opcda.h"

class COPCInternalServer : public COPCServerObjectBase,
                           public IOPCServer,
                           public COPCCommon,
                           public IOPCServerPublicGroups,
                           public IKeldaServer,
                           public IConnectionPointContainerImpl<COPCInternalServer>,
                           public IConnectionPointImpl<COPCInternalServer, &IOPCShutdown::kIid> {
 public:
  BEGIN_COM_MAP(COPCInternalServer)
  COM_INTERFACE_ENTRY(IOPCServer)
  COM_INTERFACE_ENTRY(IOPCCommon)
  COM_INTERFACE_ENTRY(IOPCServerPublicGroups)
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

  // IKeldaServer
  STDMETHOD(RenameGroup)(LPCWSTR oldName, LPCWSTR newName) override;
  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** addressSpace) override;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) override;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) override;
  STDMETHOD(GetGroupByHandle)(DWORD serverHandle, IKeldaDAGroup** group) override;
  STDMETHOD(SetLastUpdateTime)(FILETIME time) override;
  STDMETHOD(SendShutdownRequest)(LPCWSTR reason) override;
  STDMETHOD(AttachConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(GetComponent)(IKeldaComponent** component) override;
  STDMETHOD(DisconnectGroups)() override;
  STDMETHOD(NewGroupEnumerator)(IKeldaEnumGroup** enumerator) override;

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
};

// The server object made by COM for a client: it is a client of the component.
class COPCServer : public COPCInternalServer {
 public:
  COPCServer() { m_createdByClient = true; }
};
