#pragma once
// The DA server object: what an OPC Data Access client creates, one per client connection. It
// holds component 0 as a DA client for as long as it lives and tells its clients, through its
// IOPCShutdown connection point, when the server is going down.

#include "platform/com/ConnectionPoint.h"
#include "runtime/core/OPCServerObject.h"
#include "runtime/opc/opcda.h"

class COPCInternalServer : public COPCServerObjectBase,
                           public IOPCServer,
                           public IConnectionPointContainerImpl<COPCInternalServer>,
                           public IConnectionPointImpl<COPCInternalServer, &IOPCShutdown::kIid> {
 public:
  BEGIN_COM_MAP(COPCInternalServer)
  COM_INTERFACE_ENTRY(IOPCServer)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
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

  HRESULT SendShutdownRequest(LPCWSTR reason) override;
  IUnknown* GetIdentity() override { return GetUnknown(); }

  virtual HRESULT _GetStatus(OPCSERVERSTATUS** ppServerStatus);

 private:
  // The bodies of the methods that groups will serve: counted, not yet offered.
  HRESULT NotYetOffered(DWORD counterId);
};

// The server object made by COM for a client.
class COPCServer : public COPCInternalServer {};
