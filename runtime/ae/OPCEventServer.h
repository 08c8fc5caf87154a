#pragma once
// The A&E server object: what an OPC Alarms and Events client creates. It holds component 0 as
// an A&E client for as long as it lives and tells its clients, through its IOPCShutdown
// connection point, when the server is going down.

#include "platform/com/ConnectionPoint.h"
#include "runtime/core/OPCServerObject.h"
#include "runtime/opc/opccomn.h"

class COPCEventServer : public COPCServerObjectBase,
                        public IConnectionPointContainerImpl<COPCEventServer>,
                        public IConnectionPointImpl<COPCEventServer, &IOPCShutdown::kIid> {
 public:
  BEGIN_COM_MAP(COPCEventServer)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(COPCEventServer)
  CONNECTION_POINT_ENTRY(IOPCShutdown::kIid)
  END_CONNECTION_POINT_MAP()

  COPCEventServer();
  ~COPCEventServer() override;

  HRESULT FinalConstruct();
  void FinalRelease();

  HRESULT SendShutdownRequest(LPCWSTR reason) override;
  IUnknown* GetIdentity() override { return GetUnknown(); }
};
