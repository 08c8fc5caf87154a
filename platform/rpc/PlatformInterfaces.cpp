// Marshalling descriptions of the platform's own interfaces, and the table of all descriptions.

#include <mutex>
#include <unordered_map>

#include "platform/com/connectionpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/enumerators.h"
#include "platform/com/persist.h"
#include "platform/rpc/InterfaceDescription.h"

template <class F>
void VisitFields(F& f, CONNECTDATA& value) {
  f(value.pUnk);
  f(value.dwCookie);
}

template <class F>
void VisitFields(F& f, DISPPARAMS& value) {
  f(value.cArgs);
  f(value.cNamedArgs);
  f.Array(value.rgvarg, value.cArgs);
  f.Array(value.rgdispidNamedArgs, value.cNamedArgs);
}

// The deferred fill-in and the reserved pointer stay in the process that made them.
template <class F>
void VisitFields(F& f, EXCEPINFO& value) {
  f(value.wCode);
  f(value.wReserved);
  f.Bstr(value.bstrSource);
  f.Bstr(value.bstrDescription);
  f.Bstr(value.bstrHelpFile);
  f(value.dwHelpContext);
  f(value.scode);
}

using namespace platform::rpc;

#define ICLASSFACTORY_METHODS(M) M(CreateInstance, In, In, IidIs<1>) M(LockServer, In)
QUARNEL_RPC_INTERFACE(IClassFactory, ICLASSFACTORY_METHODS)

// The standard enumerators share one shape.
#define ENUM_METHODS(M) M(Next, In, OutFill<0, 2>, Out) M(Skip, In) M(Reset) M(Clone, Out)
QUARNEL_RPC_INTERFACE(IEnumString, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumUnknown, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumGUID, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumConnections, ENUM_METHODS)
QUARNEL_RPC_INTERFACE(IEnumConnectionPoints, ENUM_METHODS)

#define ICONNECTIONPOINTCONTAINER_METHODS(M) M(EnumConnectionPoints, Out) M(FindConnectionPoint, In, Out)
QUARNEL_RPC_INTERFACE(IConnectionPointContainer, ICONNECTIONPOINTCONTAINER_METHODS)

#define ICONNECTIONPOINT_METHODS(M)                                                               \
  M(GetConnectionInterface, Out) M(GetConnectionPointContainer, Out) M(Advise, In, Out) M(Unadvise, In) \
  M(EnumConnections, Out)
QUARNEL_RPC_INTERFACE(IConnectionPoint, ICONNECTIONPOINT_METHODS)

#define IPERSISTFILE_METHODS(M) \
  M(GetClassID, Out) M(IsDirty) M(Load, In, In) M(Save, In, In) M(SaveCompleted, In) M(GetCurFile, Out)
QUARNEL_RPC_INTERFACE(IPersistFile, IPERSISTFILE_METHODS)

#define IDISPATCH_METHODS(M)                                                                   \
  M(GetTypeInfoCount, Out) M(GetTypeInfo, In, In, NotRemoted)                                  \
  M(GetIDsOfNames, In, InArray<2>, In, In, OutFill<2, 2>)                                    \
  M(Invoke, In, In, In, In, In, Out, Out, Out)
QUARNEL_RPC_INTERFACE(IDispatch, IDISPATCH_METHODS)

namespace platform::rpc {

namespace {

struct SDescriptions {
  std::mutex lock;
  std::unordered_map<IID, const CInterfaceDescription*> byIid;
};

SDescriptions& Descriptions() {
  static SDescriptions* descriptions = [] {
    auto* made = new SDescriptions();
    for (const CInterfaceDescription* description :
         {&quarnel_rpc_IClassFactory::kDescription, &quarnel_rpc_IEnumString::kDescription,
          &quarnel_rpc_IEnumUnknown::kDescription, &quarnel_rpc_IEnumGUID::kDescription,
          &quarnel_rpc_IEnumConnections::kDescription, &quarnel_rpc_IEnumConnectionPoints::kDescription,
          &quarnel_rpc_IConnectionPointContainer::kDescription, &quarnel_rpc_IConnectionPoint::kDescription,
          &quarnel_rpc_IPersistFile::kDescription, &quarnel_rpc_IDispatch::kDescription})
      made->byIid[*description->iid] = description;
    return made;
  }();
  return *descriptions;
}

}  // namespace

void RegisterInterfaceDescription(const CInterfaceDescription* description) {
  SDescriptions& descriptions = Descriptions();
  std::lock_guard<std::mutex> guard(descriptions.lock);
  descriptions.byIid[*description->iid] = description;
}

const CInterfaceDescription* FindInterfaceDescription(REFIID iid) {
  SDescriptions& descriptions = Descriptions();
  std::lock_guard<std::mutex> guard(descriptions.lock);
  const auto found = descriptions.byIid.find(iid);
  return found == descriptions.byIid.end() ? nullptr : found->second;
}

}  // namespace platform::rpc
