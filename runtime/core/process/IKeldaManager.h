/*
 * Declares the surface through which automation clients administer the running server. A client
 * starts at the manager object, may set a hold to keep the Data Access or the Alarms and Events
 * side running, and asks it for the component manager, which offers counters, status and the
 * shutdown request. Each interface is written down twice, as a C++ struct for direct calls and as
 * a member list macro for its description, so a change to one must be made in the other as well.
 */
#pragma once
// The automation interfaces of administration: the component manager (implemented by the
// component), the manager object that hands it out and holds the runtime, and the two
// subcomponents' managers, which have no methods of their own. Each interface's member list is
// its one description: its type information in the type library QuarnelLib, its dispatch table
// and its description for calls from other processes (KeldaInterfaces.cpp) are made from it.

#include "platform/automation/DescribedInvoker.h"
#include "platform/com/dispatch.h"

// The runtime's type library, "Quarnel 1.0 Type Library" (QuarnelLib.cpp).
const platform::automation::STypeLibDescription& QuarnelLibDescription();

// Declaration order fixes the vtable slots that compiled clients call through, so inserting,
// removing or reordering methods breaks them even when the dispatch ids stay the same.
struct IKeldaComponentManager : IDispatch {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x10);
  STDMETHOD(ClearCounters)() PURE;
  // The second argument is a length, not a last id: First 3 and Count 2 cover counters 3 and 4.
  STDMETHOD(ClearCounters2)(ULONG First, ULONG Count) PURE;
  // Index is a signed LONG, unlike the ULONG arguments of ClearCounters2; the member list has to
  // say VT_I4 here and VT_UI4 there.
  STDMETHOD(get_Counter)(LONG Index, ULONG* pVal) PURE;
  STDMETHOD(get_CountersClearedDateTime)(DATE* pVal) PURE;
  // Unsigned, so the value for an unknown bandwidth reads as 4294967295 and not as -1, and cannot
  // be mistaken for a percentage.
  STDMETHOD(get_BandWidth)(ULONG* pVal) PURE;
  STDMETHOD(ClearTagPerformanceCounts)() PURE;
  STDMETHOD(ConfigurationChanged)() PURE;
  STDMETHOD(ShutdownOPCServerRequest)(BSTR Reason) PURE;
  // All eight results are Out arguments in the member list, with no Retval among them, so a
  // late-bound caller has to pass eight variables by reference. By the COM rules the vendor string
  // is the caller's to free with SysFreeString.
  STDMETHOD(GetServerStatus)(ULONG* pdwServerState, DATE* pdtCurrentTime, DATE* pdtStartTime, ULONG* pdwBandWidth,
                             USHORT* pwMajorVersion, USHORT* pwMinorVersion, USHORT* pwBuildNumber,
                             BSTR* pbstrVendorInfo) PURE;
  STDMETHOD(GetCompanyName)(BSTR* CompanyName) PURE;
  STDMETHOD(GetApplicationName)(BSTR* ApplicationName) PURE;

 protected:
  // Protected and not virtual: nobody can delete an object through this interface, and the vtable
  // gains no slot. Lifetime goes through AddRef and Release.
  ~IKeldaComponentManager() = default;
};
// A reference to kIid and not a second copy, so the two names cannot drift apart.
inline constexpr const IID& IID_IKeldaComponentManager = IKeldaComponentManager::kIid;

// Each row gives the C++ method, the automation name, the dispatch id, the kind of member, its
// help text and then the arguments in the order of the C++ signature. X is applied to each row,
// and C is handed through to it unchanged. Late-bound clients may keep the ids, so a published id
// must stay with its member.
#define IKELDACOMPONENTMANAGER_MEMBERS(X, C)                                                                      \
  X(C, ClearCounters, ClearCounters, 1, Method, L"Sets all counters to 0")                                       \
  X(C, ClearCounters2, ClearCounters2, 2, Method, L"Sets Count counters from counter First on to 0",             \
    QUARNEL_ARG(In, VT_UI4, First), QUARNEL_ARG(In, VT_UI4, Count))                                              \
  X(C, get_Counter, Counter, 3, PropGet, L"The counter of this id", QUARNEL_ARG(In, VT_I4, Index),               \
    QUARNEL_ARG(Retval, VT_UI4, pVal))                                                                          \
  X(C, get_CountersClearedDateTime, CountersClearedDateTime, 4, PropGet,                                         \
    L"The local time at which the counters were last cleared", QUARNEL_ARG(Retval, VT_DATE, pVal))               \
  X(C, get_BandWidth, BandWidth, 5, PropGet, L"The server's bandwidth in percent, 0xFFFFFFFF when unknown",      \
    QUARNEL_ARG(Retval, VT_UI4, pVal))                                                                          \
  X(C, ClearTagPerformanceCounts, ClearTagPerformanceCounts, 6, Method,                                          \
    L"Sets the counts of device reads, device writes and cache updates to 0")                                    \
  X(C, ConfigurationChanged, ConfigurationChanged, 7, Method, L"Tells the server that its configuration changed") \
  X(C, ShutdownOPCServerRequest, ShutdownOPCServerRequest, 8, Method,                                            \
    L"Asks every connected OPC client to disconnect", QUARNEL_ARG(In, VT_BSTR, Reason))                          \
  X(C, GetServerStatus, GetServerStatus, 9, Method, L"The server's state, times, bandwidth, version and vendor",  \
    QUARNEL_ARG(Out, VT_UI4, pdwServerState), QUARNEL_ARG(Out, VT_DATE, pdtCurrentTime),                         \
    QUARNEL_ARG(Out, VT_DATE, pdtStartTime), QUARNEL_ARG(Out, VT_UI4, pdwBandWidth),                             \
    QUARNEL_ARG(Out, VT_UI2, pwMajorVersion), QUARNEL_ARG(Out, VT_UI2, pwMinorVersion),                          \
    QUARNEL_ARG(Out, VT_UI2, pwBuildNumber), QUARNEL_ARG(Out, VT_BSTR, pbstrVendorInfo))                         \
  X(C, GetCompanyName, GetCompanyName, 10, Method, L"The vendor's name", QUARNEL_ARG(Retval, VT_BSTR, CompanyName)) \
  X(C, GetApplicationName, GetApplicationName, 11, Method, L"The server's name",                                \
    QUARNEL_ARG(Retval, VT_BSTR, ApplicationName))
// Has to come after the list, since the preprocessor can expand only a macro it has already met.
QUARNEL_DUAL_INTERFACE(IKeldaComponentManager, IKELDACOMPONENTMANAGER_MEMBERS,
                       L"Counters and administration of the runtime's component", QuarnelLibDescription)

struct IKeldaDAComponentManager : IDispatch {
  // Although the interface adds nothing to IDispatch, its own id lets QueryInterface tell it from
  // the other managers.
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x11);

 protected:
  ~IKeldaDAComponentManager() = default;
};
inline constexpr const IID& IID_IKeldaDAComponentManager = IKeldaDAComponentManager::kIid;

// Expands to nothing, yet keeps the two parameters so that it can be used in the same way as the
// filled lists.
#define IKELDADACOMPONENTMANAGER_MEMBERS(X, C)
QUARNEL_DUAL_INTERFACE(IKeldaDAComponentManager, IKELDADACOMPONENTMANAGER_MEMBERS,
                       L"Administration of the runtime's Data Access side", QuarnelLibDescription)

struct IKeldaAEComponentManager : IDispatch {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x12);

 protected:
  ~IKeldaAEComponentManager() = default;
};
inline constexpr const IID& IID_IKeldaAEComponentManager = IKeldaAEComponentManager::kIid;

#define IKELDAAECOMPONENTMANAGER_MEMBERS(X, C)
QUARNEL_DUAL_INTERFACE(IKeldaAEComponentManager, IKELDAAECOMPONENTMANAGER_MEMBERS,
                       L"Administration of the runtime's Alarms and Events side", QuarnelLibDescription)

struct IKeldaManager : IDispatch {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x13);
  // As with the other two manager getters, the reference handed out is the caller's to release
  // under the COM rules.
  STDMETHOD(GetComponentManager)(IKeldaComponentManager** ComponentManager) PURE;
  // The hold is a LONG and not a VARIANT_BOOL, so callers should test it for non-zero and not
  // compare it with VARIANT_TRUE, which is -1.
  STDMETHOD(get_HoldDA)(LONG* pVal) PURE;
  STDMETHOD(put_HoldDA)(LONG newVal) PURE;
  STDMETHOD(get_HoldAE)(LONG* pVal) PURE;
  STDMETHOD(put_HoldAE)(LONG newVal) PURE;
  STDMETHOD(GetDAComponentManager)(IKeldaDAComponentManager** DAComponentManager) PURE;
  STDMETHOD(GetAEComponentManager)(IKeldaAEComponentManager** AEComponentManager) PURE;

 protected:
  ~IKeldaManager() = default;
};
inline constexpr const IID& IID_IKeldaManager = IKeldaManager::kIid;

// The get and put rows of a hold share one name and one id, and the kind tells them apart: id 2 as
// PropGet reaches get_HoldDA, as PropPut put_HoldDA. Interface results use QUARNEL_ARG_INTERFACE,
// which names the interface type where the other rows give a VT_ code.
#define IKELDAMANAGER_MEMBERS(X, C)                                                                               \
  X(C, GetComponentManager, GetComponentManager, 1, Method, L"The component manager of the running runtime",     \
    QUARNEL_ARG_INTERFACE(Retval, IKeldaComponentManager, ComponentManager))                                     \
  X(C, get_HoldDA, HoldDA, 2, PropGet, L"Non-zero while the manager holds the Data Access side running",          \
    QUARNEL_ARG(Retval, VT_I4, pVal))                                                                           \
  X(C, put_HoldDA, HoldDA, 2, PropPut, L"Non-zero while the manager holds the Data Access side running",          \
    QUARNEL_ARG(In, VT_I4, newVal))                                                                             \
  X(C, get_HoldAE, HoldAE, 3, PropGet, L"Non-zero while the manager holds the Alarms and Events side running",    \
    QUARNEL_ARG(Retval, VT_I4, pVal))                                                                           \
  X(C, put_HoldAE, HoldAE, 3, PropPut, L"Non-zero while the manager holds the Alarms and Events side running",    \
    QUARNEL_ARG(In, VT_I4, newVal))                                                                             \
  X(C, GetDAComponentManager, GetDAComponentManager, 4, Method, L"The manager of the Data Access side",           \
    QUARNEL_ARG_INTERFACE(Retval, IKeldaDAComponentManager, DAComponentManager))                                 \
  X(C, GetAEComponentManager, GetAEComponentManager, 5, Method, L"The manager of the Alarms and Events side",     \
    QUARNEL_ARG_INTERFACE(Retval, IKeldaAEComponentManager, AEComponentManager))
QUARNEL_DUAL_INTERFACE(IKeldaManager, IKELDAMANAGER_MEMBERS,
                       L"Holds the runtime and hands out its managers", QuarnelLibDescription)
