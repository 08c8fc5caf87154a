/*
 * Describes the OPC interfaces to the RPC layer, so that no proxy or stub for them is written out
 * by hand here. Each list macro names an interface's methods with one tag per parameter, and
 * QUARNEL_RPC_INTERFACE turns the list into a quarnel_rpc_ scope with a kDescription.
 * RegisterOpcInterfaceDescriptions hands these to the registry, where FindInterfaceDescription
 * looks them up by interface id, and marks the callback interfaces as one-way. It has to run
 * before the first OPC proxy is made. How the structures themselves travel comes from the
 * VisitFields overloads in opc/OpcFields.h.
 */
#include "opc/OpcInterfaces.h"

#include "opc/OpcFields.h"
#include "opc/opccomn.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/rpc/InterfaceDescription.h"

using namespace platform::rpc;

// Common

#define IOPCSHUTDOWN_METHODS(M) M(ShutdownRequest, In)
// A number in a tag is the zero-based index of another parameter of the same method. In AddGroup,
// parameters 0 to 6 are inputs, 7 and 8 outputs, 9 the interface id and 10 the pointer typed by
// it, hence IidIs<9>. An array's length may be an output and may follow the array: Next of
// IEnumOPCItemAttributes returns its array in parameter 1 with the length in parameter 2, the
// number fetched, not the number asked for in parameter 0. Adding or moving a parameter means
// renumbering the tags that refer to those after it.
QUARNEL_RPC_INTERFACE(IOPCShutdown, IOPCSHUTDOWN_METHODS)

#define IOPCCOMMON_METHODS(M)                                                        \
  M(SetLocaleID, In) M(GetLocaleID, Out) M(QueryAvailableLocaleIDs, Out, OutArray<0>) \
  M(GetErrorString, In, Out) M(SetClientName, In)
QUARNEL_RPC_INTERFACE(IOPCCommon, IOPCCOMMON_METHODS)

#define IOPCSERVERLIST_METHODS(M)                                                        \
  M(EnumClassesOfCategories, In, InArray<0>, In, InArray<2>, Out) M(GetClassDetails, In, Out, Out) \
  M(CLSIDFromProgID, In, Out)
QUARNEL_RPC_INTERFACE(IOPCServerList, IOPCSERVERLIST_METHODS)

// Data Access

#define IOPCSERVER_METHODS(M)                                                                    \
  M(AddGroup, In, In, In, In, In, In, In, Out, Out, In, IidIs<9>) M(GetErrorString, In, In, Out) \
  M(GetGroupByName, In, In, IidIs<1>) M(GetStatus, Out) M(RemoveGroup, In, In)                     \
  M(CreateGroupEnumerator, In, In, IidIs<1>)
QUARNEL_RPC_INTERFACE(IOPCServer, IOPCSERVER_METHODS)

#define IOPCSERVERPUBLICGROUPS_METHODS(M) M(GetPublicGroupByName, In, In, IidIs<1>) M(RemovePublicGroup, In, In)
QUARNEL_RPC_INTERFACE(IOPCServerPublicGroups, IOPCSERVERPUBLICGROUPS_METHODS)

#define IOPCBROWSESERVERADDRESSSPACE_METHODS(M)                                                     \
  M(QueryOrganization, Out) M(ChangeBrowsePosition, In, In) M(BrowseOPCItemIDs, In, In, In, In, Out) \
  M(GetItemID, In, Out) M(BrowseAccessPaths, In, Out)
QUARNEL_RPC_INTERFACE(IOPCBrowseServerAddressSpace, IOPCBROWSESERVERADDRESSSPACE_METHODS)

#define IOPCGROUPSTATEMGT_METHODS(M)                                              \
  M(GetState, Out, Out, Out, Out, Out, Out, Out, Out) M(SetState, In, Out, In, In, In, In, In) \
  M(SetName, In) M(CloneGroup, In, In, IidIs<1>)
QUARNEL_RPC_INTERFACE(IOPCGroupStateMgt, IOPCGROUPSTATEMGT_METHODS)

#define IOPCGROUPSTATEMGT2_METHODS(M) \
  IOPCGROUPSTATEMGT_METHODS(M) M(SetKeepAlive, In, Out) M(GetKeepAlive, Out)
QUARNEL_RPC_INTERFACE(IOPCGroupStateMgt2, IOPCGROUPSTATEMGT2_METHODS)

#define IOPCPUBLICGROUPSTATEMGT_METHODS(M) M(GetState, Out) M(MoveToPublic)
QUARNEL_RPC_INTERFACE(IOPCPublicGroupStateMgt, IOPCPUBLICGROUPSTATEMGT_METHODS)

#define IOPCSYNCIO_METHODS(M) \
  M(Read, In, In, InArray<1>, OutArray<1>, OutArray<1>) M(Write, In, InArray<0>, InArray<0>, OutArray<0>)
QUARNEL_RPC_INTERFACE(IOPCSyncIO, IOPCSYNCIO_METHODS)

#define IOPCSYNCIO2_METHODS(M)                                                                             \
  IOPCSYNCIO_METHODS(M)                                                                                    \
  M(ReadMaxAge, In, InArray<0>, InArray<0>, OutArray<0>, OutArray<0>, OutArray<0>, OutArray<0>) \
  M(WriteVQT, In, InArray<0>, InArray<0>, OutArray<0>)
QUARNEL_RPC_INTERFACE(IOPCSyncIO2, IOPCSYNCIO2_METHODS)

#define IOPCASYNCIO_METHODS(M)                                                                             \
  M(Read, In, In, In, InArray<2>, Out, OutArray<2>) M(Write, In, In, InArray<1>, InArray<1>, Out, OutArray<1>) \
  M(Refresh, In, In, Out) M(Cancel, In)
QUARNEL_RPC_INTERFACE(IOPCAsyncIO, IOPCASYNCIO_METHODS)

#define IOPCASYNCIO2_METHODS(M)                                                                               \
  M(Read, In, InArray<0>, In, Out, OutArray<0>) M(Write, In, InArray<0>, InArray<0>, In, Out, OutArray<0>) \
  M(Refresh2, In, In, Out) M(Cancel2, In) M(SetEnable, In) M(GetEnable, Out)
QUARNEL_RPC_INTERFACE(IOPCAsyncIO2, IOPCASYNCIO2_METHODS)

#define IOPCASYNCIO3_METHODS(M)                                                     \
  IOPCASYNCIO2_METHODS(M)                                                           \
  M(ReadMaxAge, In, InArray<0>, InArray<0>, In, Out, OutArray<0>)                   \
  M(WriteVQT, In, InArray<0>, InArray<0>, In, Out, OutArray<0>) M(RefreshMaxAge, In, In, Out)
QUARNEL_RPC_INTERFACE(IOPCAsyncIO3, IOPCASYNCIO3_METHODS)

#define IOPCITEMMGT_METHODS(M)                                                                      \
  M(AddItems, In, InArray<0>, OutArray<0>, OutArray<0>)                                             \
  M(ValidateItems, In, InArray<0>, In, OutArray<0>, OutArray<0>) M(RemoveItems, In, InArray<0>, OutArray<0>) \
  M(SetActiveState, In, InArray<0>, In, OutArray<0>) M(SetClientHandles, In, InArray<0>, InArray<0>, OutArray<0>) \
  M(SetDatatypes, In, InArray<0>, InArray<0>, OutArray<0>) M(CreateEnumerator, In, IidIs<0>)
QUARNEL_RPC_INTERFACE(IOPCItemMgt, IOPCITEMMGT_METHODS)

#define IENUMOPCITEMATTRIBUTES_METHODS(M) M(Next, In, OutArray<2>, Out) M(Skip, In) M(Reset) M(Clone, Out)
QUARNEL_RPC_INTERFACE(IEnumOPCItemAttributes, IENUMOPCITEMATTRIBUTES_METHODS)

#define IOPCDATACALLBACK_METHODS(M)                                                                        \
  M(OnDataChange, In, In, In, In, In, InArray<4>, InArray<4>, InArray<4>, InArray<4>, InArray<4>)          \
  M(OnReadComplete, In, In, In, In, In, InArray<4>, InArray<4>, InArray<4>, InArray<4>, InArray<4>)        \
  M(OnWriteComplete, In, In, In, In, InArray<3>, InArray<3>) M(OnCancelComplete, In, In)
QUARNEL_RPC_INTERFACE(IOPCDataCallback, IOPCDATACALLBACK_METHODS)

#define IOPCITEMPROPERTIES_METHODS(M)                                                          \
  M(QueryAvailableProperties, In, Out, OutArray<1>, OutArray<1>, OutArray<1>)                  \
  M(GetItemProperties, In, In, InArray<1>, OutArray<1>, OutArray<1>)                           \
  M(LookupItemIDs, In, In, InArray<1>, OutArray<1>, OutArray<1>)
QUARNEL_RPC_INTERFACE(IOPCItemProperties, IOPCITEMPROPERTIES_METHODS)

#define IOPCITEMDEADBANDMGT_METHODS(M)                                                     \
  M(SetItemDeadband, In, InArray<0>, InArray<0>, OutArray<0>)                              \
  M(GetItemDeadband, In, InArray<0>, OutArray<0>, OutArray<0>) M(ClearItemDeadband, In, InArray<0>, OutArray<0>)
QUARNEL_RPC_INTERFACE(IOPCItemDeadbandMgt, IOPCITEMDEADBANDMGT_METHODS)

#define IOPCITEMSAMPLINGMGT_METHODS(M)                                                              \
  M(SetItemSamplingRate, In, InArray<0>, InArray<0>, OutArray<0>, OutArray<0>)                      \
  M(GetItemSamplingRate, In, InArray<0>, OutArray<0>, OutArray<0>)                                  \
  M(ClearItemSamplingRate, In, InArray<0>, OutArray<0>)                                             \
  M(SetItemBufferEnable, In, InArray<0>, InArray<0>, OutArray<0>)                                   \
  M(GetItemBufferEnable, In, InArray<0>, OutArray<0>, OutArray<0>)
QUARNEL_RPC_INTERFACE(IOPCItemSamplingMgt, IOPCITEMSAMPLINGMGT_METHODS)

#define IOPCBROWSE_METHODS(M)                                                                   \
  M(GetProperties, In, InArray<0>, In, In, InArray<3>, OutArray<0>)                             \
  M(Browse, In, InOut, In, In, In, In, In, In, In, InArray<8>, Out, Out, OutArray<11>)
QUARNEL_RPC_INTERFACE(IOPCBrowse, IOPCBROWSE_METHODS)

#define IOPCITEMIO_METHODS(M)                                                            \
  M(Read, In, InArray<0>, InArray<0>, OutArray<0>, OutArray<0>, OutArray<0>, OutArray<0>) \
  M(WriteVQT, In, InArray<0>, InArray<0>, OutArray<0>)
QUARNEL_RPC_INTERFACE(IOPCItemIO, IOPCITEMIO_METHODS)

// Alarms and Events

#define IOPCEVENTSERVER_METHODS(M)                                                                            \
  M(GetStatus, Out) M(CreateEventSubscription, In, In, In, In, In, IidIs<4>, Out, Out)                        \
  M(QueryAvailableFilters, Out) M(QueryEventCategories, In, Out, OutArray<1>, OutArray<1>)                    \
  M(QueryConditionNames, In, Out, OutArray<1>) M(QuerySubConditionNames, In, Out, OutArray<1>)                \
  M(QuerySourceConditions, In, Out, OutArray<1>)                                                              \
  M(QueryEventAttributes, In, Out, OutArray<1>, OutArray<1>, OutArray<1>)                                     \
  M(TranslateToItemIDs, In, In, In, In, In, InArray<4>, OutArray<4>, OutArray<4>, OutArray<4>)               \
  M(GetConditionState, In, In, In, InArray<2>, Out) M(EnableConditionByArea, In, InArray<0>)                  \
  M(EnableConditionBySource, In, InArray<0>) M(DisableConditionByArea, In, InArray<0>)                        \
  M(DisableConditionBySource, In, InArray<0>)                                                                 \
  M(AckCondition, In, In, In, InArray<0>, InArray<0>, InArray<0>, InArray<0>, OutArray<0>)                    \
  M(CreateAreaBrowser, In, IidIs<0>)
QUARNEL_RPC_INTERFACE(IOPCEventServer, IOPCEVENTSERVER_METHODS)

#define IOPCEVENTSERVER2_METHODS(M)                                                                              \
  IOPCEVENTSERVER_METHODS(M)                                                                                     \
  M(EnableConditionByArea2, In, InArray<0>, OutArray<0>) M(EnableConditionBySource2, In, InArray<0>, OutArray<0>) \
  M(DisableConditionByArea2, In, InArray<0>, OutArray<0>)                                                        \
  M(DisableConditionBySource2, In, InArray<0>, OutArray<0>)                                                      \
  M(GetEnableStateByArea, In, InArray<0>, OutArray<0>, OutArray<0>, OutArray<0>)                                \
  M(GetEnableStateBySource, In, InArray<0>, OutArray<0>, OutArray<0>, OutArray<0>)
QUARNEL_RPC_INTERFACE(IOPCEventServer2, IOPCEVENTSERVER2_METHODS)

#define IOPCEVENTSUBSCRIPTIONMGT_METHODS(M)                                                                \
  M(SetFilter, In, In, InArray<1>, In, In, In, InArray<5>, In, InArray<7>)                                 \
  M(GetFilter, Out, Out, OutArray<1>, Out, Out, Out, OutArray<5>, Out, OutArray<7>)                        \
  M(SelectReturnedAttributes, In, In, InArray<1>) M(GetReturnedAttributes, In, Out, OutArray<1>)          \
  M(Refresh, In) M(CancelRefresh, In) M(GetState, Out, Out, Out, Out) M(SetState, In, In, In, In, Out, Out)
QUARNEL_RPC_INTERFACE(IOPCEventSubscriptionMgt, IOPCEVENTSUBSCRIPTIONMGT_METHODS)

#define IOPCEVENTSUBSCRIPTIONMGT2_METHODS(M) \
  IOPCEVENTSUBSCRIPTIONMGT_METHODS(M) M(SetKeepAlive, In, Out) M(GetKeepAlive, Out)
QUARNEL_RPC_INTERFACE(IOPCEventSubscriptionMgt2, IOPCEVENTSUBSCRIPTIONMGT2_METHODS)

#define IOPCEVENTAREABROWSER_METHODS(M)                                                                \
  M(ChangeBrowsePosition, In, In) M(BrowseOPCAreas, In, In, Out) M(GetQualifiedAreaName, In, Out) \
  M(GetQualifiedSourceName, In, Out)
QUARNEL_RPC_INTERFACE(IOPCEventAreaBrowser, IOPCEVENTAREABROWSER_METHODS)

#define IOPCEVENTSINK_METHODS(M) M(OnEvent, In, In, In, In, InArray<3>)
QUARNEL_RPC_INTERFACE(IOPCEventSink, IOPCEVENTSINK_METHODS)

namespace {

// Callbacks whose answers the server does not wait for: each remote client's go through its own queue.
void RegisterOneWayCallbacks() {
  // Stands in the place of a method number for interfaces that have no data-change method. With
  // all bits set it is 4294967295, far above the length of any list here. Zero would not do, being
  // the index of a first method, and IOPCShutdown and IOPCEventSink have just that one.
  constexpr DWORD kNoDataChange = ~0u;
  // Held by reference, so the registrations change the shared object and not a local copy.
  auto& remote = platform::dcom::CDcomRemoteObjects::Instance();
  // The interface id covers the interface as a whole, so OnReadComplete, OnWriteComplete and
  // OnCancelComplete become one-way with this call too. The second argument only singles out
  // OnDataChange among them, through a constant that comes from the method list and so follows it
  // when the list changes. These methods can do without an answer because their tags are all In or
  // InArray: apart from the HRESULT there is nothing for the server to read back.
  remote.RegisterOneWay(IID_IOPCDataCallback, quarnel_rpc_IOPCDataCallback::kOnDataChange);
  // ShutdownRequest has a single input and no output, so a server that is closing need not be held
  // up by a client that has stopped answering.
  remote.RegisterOneWay(IID_IOPCShutdown, kNoDataChange);
  // OnEvent sends its events as parameter 4, with their number in parameter 3, and gets nothing
  // back. Another callback interface belongs in this function only if all its parameters are
  // inputs, because nobody waits for an output to be filled.
  remote.RegisterOneWay(IID_IOPCEventSink, kNoDataChange);
}

}  // namespace

// Makes the interfaces above available by their ids. DecodeAnswer in fuzz/dcom_messages.cpp calls
// it through a static, once per process and before its first lookup. An interface needs three
// things to be found: a method list, a QUARNEL_RPC_INTERFACE line and an entry in the loop below.
// If only the entry is left out, the code still compiles, but this function does not register the
// interface.
void RegisterOpcInterfaceDescriptions() {
  // The pointers refer to kDescription objects of static lifetime, so they stay valid when the
  // temporary list is gone. A derived interface has its own entry beside its base because it has
  // its own id and a longer method list: IOPCSyncIO2 repeats Read and Write from IOPCSyncIO and
  // then adds ReadMaxAge and WriteVQT. The entries stand in the same order as the lists above,
  // which makes a forgotten one easy to spot.
  for (const CInterfaceDescription* description : {
           &quarnel_rpc_IOPCShutdown::kDescription,
           &quarnel_rpc_IOPCCommon::kDescription,
           &quarnel_rpc_IOPCServerList::kDescription,
           &quarnel_rpc_IOPCServer::kDescription,
           &quarnel_rpc_IOPCServerPublicGroups::kDescription,
           &quarnel_rpc_IOPCBrowseServerAddressSpace::kDescription,
           &quarnel_rpc_IOPCGroupStateMgt::kDescription,
           &quarnel_rpc_IOPCGroupStateMgt2::kDescription,
           &quarnel_rpc_IOPCPublicGroupStateMgt::kDescription,
           &quarnel_rpc_IOPCSyncIO::kDescription,
           &quarnel_rpc_IOPCSyncIO2::kDescription,
           &quarnel_rpc_IOPCAsyncIO::kDescription,
           &quarnel_rpc_IOPCAsyncIO2::kDescription,
           &quarnel_rpc_IOPCAsyncIO3::kDescription,
           &quarnel_rpc_IOPCItemMgt::kDescription,
           &quarnel_rpc_IEnumOPCItemAttributes::kDescription,
           &quarnel_rpc_IOPCDataCallback::kDescription,
           &quarnel_rpc_IOPCItemProperties::kDescription,
           &quarnel_rpc_IOPCItemDeadbandMgt::kDescription,
           &quarnel_rpc_IOPCItemSamplingMgt::kDescription,
           &quarnel_rpc_IOPCBrowse::kDescription,
           &quarnel_rpc_IOPCItemIO::kDescription,
           &quarnel_rpc_IOPCEventServer::kDescription,
           &quarnel_rpc_IOPCEventServer2::kDescription,
           &quarnel_rpc_IOPCEventSubscriptionMgt::kDescription,
           &quarnel_rpc_IOPCEventSubscriptionMgt2::kDescription,
           &quarnel_rpc_IOPCEventAreaBrowser::kDescription,
           &quarnel_rpc_IOPCEventSink::kDescription,
       })
    RegisterInterfaceDescription(description);
  // A description says how parameters travel, while the one-way mark says whether the caller
  // waits. IOPCDataCallback, IOPCShutdown and IOPCEventSink need both, so each has an entry in the
  // loop and a call in this function.
  RegisterOneWayCallbacks();
}
