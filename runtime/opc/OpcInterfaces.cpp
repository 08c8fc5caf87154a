/*
 * Describes three OPC interfaces to the RPC layer as macro lists and registers the resulting
 * descriptions, together with the field walk for the one structure that GetStatus returns.
 */
#include "runtime/opc/OpcInterfaces.h"

#include "platform/rpc/InterfaceDescription.h"
#include "runtime/opc/opccomn.h"
#include "runtime/opc/opcda.h"

// Visits the members in one fixed order, with the vendor string last after the fixed-size ones.
template <class F>
void VisitFields(F& f, OPCSERVERSTATUS& value) {
  f(value.ftStartTime);
  f(value.ftCurrentTime);
  f(value.ftLastUpdateTime);
  f(value.dwServerState);
  f(value.dwGroupCount);
  f(value.dwBandWidth);
  f(value.wMajorVersion);
  f(value.wMinorVersion);
  f(value.wBuildNumber);
  f(value.wReserved);
  f(value.szVendorInfo);
}

using namespace platform::rpc;

// Each list entry is a method followed by one tag per parameter. Numbers in tags are parameter
// positions from zero: AddGroup's IidIs<9> points at its tenth parameter, the interface id.
#define IOPCSHUTDOWN_METHODS(M) M(ShutdownRequest, In)
QUARNEL_RPC_INTERFACE(IOPCShutdown, IOPCSHUTDOWN_METHODS)

#define IOPCCOMMON_METHODS(M)                                                                 \
  M(SetLocaleID, In) M(GetLocaleID, Out) M(QueryAvailableLocaleIDs, Out, OutArray<0>)          \
  M(GetErrorString, In, Out) M(SetClientName, In)
QUARNEL_RPC_INTERFACE(IOPCCommon, IOPCCOMMON_METHODS)

#define IOPCSERVER_METHODS(M)                                                                 \
  M(AddGroup, In, In, In, In, In, In, In, Out, Out, In, IidIs<9>) M(GetErrorString, In, In, Out) \
  M(GetGroupByName, In, In, IidIs<1>) M(GetStatus, Out) M(RemoveGroup, In, In)                  \
  M(CreateGroupEnumerator, In, In, IidIs<1>)
QUARNEL_RPC_INTERFACE(IOPCServer, IOPCSERVER_METHODS)

void RegisterOpcInterfaceDescriptions() {
  for (const CInterfaceDescription* description :
       {&quarnel_rpc_IOPCShutdown::kDescription, &quarnel_rpc_IOPCCommon::kDescription,
        &quarnel_rpc_IOPCServer::kDescription})
    RegisterInterfaceDescription(description);
}
