/*
 * Fixes the binary contract through which a client receives alarms and answers them.
 * IOPCEventServer creates a subscription object, the client narrows it with SetFilter and connects
 * its own IOPCEventSink, and the server then calls OnEvent with batches of ONEVENTSTRUCT.
 * Acknowledgements travel the other way, through AckCondition, and quote values taken from the
 * event. The order of virtual methods sets their vtable slots, and the order of members sets their
 * offsets, so a reordering still compiles but breaks a peer built from the published definitions.
 */
#pragma once
// OPC Alarms and Events 1.0: the published interfaces, structures and constants.

#include "opc/opccomn.h"
#include "platform/automation/types.h"

// Component category under which the A&E server class is registered.
inline constexpr GUID CATID_OPCAEServer10 = {0x58E13251, 0xAC87, 0x11D1, {0x84, 0xD5, 0x00, 0x60, 0x8C, 0xB8, 0xA7, 0xE9}};
inline constexpr const wchar_t* OPC_CATEGORY_DESCRIPTION_AE10 = L"OPC Alarm & Event Server Version 1.0";

// The fixed DWORD base keeps the value four bytes wide as a parameter. Unscoped enumerators land
// in the surrounding scope, and the OPCAE_ prefix keeps these from colliding with OPC_BROWSE_UP
// and its siblings in Data Access.
enum OPCAEBROWSEDIRECTION : DWORD { OPCAE_BROWSE_UP = 1, OPCAE_BROWSE_DOWN = 2, OPCAE_BROWSE_TO = 3 };

enum OPCAEBROWSETYPE : DWORD { OPC_AREA = 1, OPC_SOURCE = 2 };

enum OPCEVENTSERVERSTATE : DWORD {
  OPCAE_STATUS_RUNNING = 1,
  OPCAE_STATUS_FAILED = 2,
  OPCAE_STATUS_NOCONFIG = 3,
  OPCAE_STATUS_SUSPENDED = 4,
  OPCAE_STATUS_TEST = 5,
  OPCAE_STATUS_COMM_FAULT = 6,
};

// Condition state bits.
inline constexpr WORD OPC_CONDITION_ENABLED = 0x0001;
// The bits combine: 0x0003 is enabled and active but unacknowledged, and it becomes 0x0007 once
// 0x0004 is added.
inline constexpr WORD OPC_CONDITION_ACTIVE = 0x0002;
inline constexpr WORD OPC_CONDITION_ACKED = 0x0004;

// Change mask bits of a condition event.
inline constexpr WORD OPC_CHANGE_ACTIVE_STATE = 0x0001;
// Bit positions differ from those of the state word: acknowledgement is 0x0002 here but 0x0004
// there, so a change mask cannot be applied to wNewState.
inline constexpr WORD OPC_CHANGE_ACK_STATE = 0x0002;
inline constexpr WORD OPC_CHANGE_ENABLE_STATE = 0x0004;
inline constexpr WORD OPC_CHANGE_QUALITY = 0x0008;
inline constexpr WORD OPC_CHANGE_SEVERITY = 0x0010;
inline constexpr WORD OPC_CHANGE_SUBCONDITION = 0x0020;
inline constexpr WORD OPC_CHANGE_MESSAGE = 0x0040;
inline constexpr WORD OPC_CHANGE_ATTRIBUTE = 0x0080;

// Event types.
inline constexpr DWORD OPC_SIMPLE_EVENT = 0x0001;
inline constexpr DWORD OPC_TRACKING_EVENT = 0x0002;
inline constexpr DWORD OPC_CONDITION_EVENT = 0x0004;
// 1 | 2 | 4 gives 7, which suits a filter or a category query; a single event carries one kind in
// dwEventType.
inline constexpr DWORD OPC_ALL_EVENTS = OPC_SIMPLE_EVENT | OPC_TRACKING_EVENT | OPC_CONDITION_EVENT;

// Filters a server supports (QueryAvailableFilters).
inline constexpr DWORD OPC_FILTER_BY_EVENT = 0x0001;
inline constexpr DWORD OPC_FILTER_BY_CATEGORY = 0x0002;
inline constexpr DWORD OPC_FILTER_BY_SEVERITY = 0x0004;
inline constexpr DWORD OPC_FILTER_BY_AREA = 0x0008;
inline constexpr DWORD OPC_FILTER_BY_SOURCE = 0x0010;

// dwEventType decides which members have meaning: the condition names, quality, active time and
// cookie belong to condition events.
struct ONEVENTSTRUCT {
  WORD wChangeMask;
  WORD wNewState;
  LPWSTR szSource;
  FILETIME ftTime;
  LPWSTR szMessage;
  DWORD dwEventType;
  DWORD dwEventCategory;
  DWORD dwSeverity;
  LPWSTR szConditionName;
  LPWSTR szSubconditionName;
  WORD wQuality;
  WORD wReserved;
  BOOL bAckRequired;
  FILETIME ftActiveTime;
  // The client hands this back in AckCondition together with ftActiveTime, so the server can tell
  // which activation is being acknowledged.
  DWORD dwCookie;
  DWORD dwNumEventAttrs;
  // Holds dwNumEventAttrs values, in the order the client chose with SelectReturnedAttributes for
  // this event's category.
  VARIANT* pEventAttributes;
  LPWSTR szActorID;
};

struct OPCEVENTSERVERSTATUS {
  FILETIME ftStartTime;
  FILETIME ftCurrentTime;
  FILETIME ftLastUpdateTime;
  OPCEVENTSERVERSTATE dwServerState;
  WORD wMajorVersion;
  WORD wMinorVersion;
  WORD wBuildNumber;
  WORD wReserved;
  LPWSTR szVendorInfo;
};

// GetConditionState hands this over in memory that the caller frees. The strings and arrays have
// to go before the structure, because their pointers are stored in it.
struct OPCCONDITIONSTATE {
  WORD wState;
  WORD wReserved1;
  LPWSTR szActiveSubCondition;
  LPWSTR szASCDefinition;
  DWORD dwASCSeverity;
  LPWSTR szASCDescription;
  WORD wQuality;
  WORD wReserved2;
  FILETIME ftLastAckTime;
  FILETIME ftSubCondLastActive;
  FILETIME ftCondLastActive;
  FILETIME ftCondLastInactive;
  LPWSTR szAcknowledgerID;
  LPWSTR szComment;
  // Length of the four parallel arrays that follow, where one index describes one subcondition.
  // pErrors is sized by dwNumEventAttrs instead, with one result for each requested attribute.
  DWORD dwNumSCs;
  LPWSTR* pszSCNames;
  LPWSTR* pszSCDefinitions;
  DWORD* pdwSCSeverities;
  LPWSTR* pszSCDescriptions;
  DWORD dwNumEventAttrs;
  VARIANT* pEventAttributes;
  HRESULT* pErrors;
};

struct IOPCEventServer : IUnknown {
  QUARNEL_INTERFACE_ID(0x65168851, 0x5783, 0x11D1, 0x84, 0xA0, 0x00, 0x60, 0x8C, 0xB8, 0xA7, 0xE9);
  STDMETHOD(GetStatus)(OPCEVENTSERVERSTATUS** ppEventServerStatus) PURE;
  // ppUnk is typed as IUnknown but points to the interface named by riid, and the caller owns one
  // reference. The server may adjust the buffer time and size, so the client should work with the
  // revised values. hClientSubscription returns in OnEvent to identify the subscription.
  STDMETHOD(CreateEventSubscription)(BOOL bActive, DWORD dwBufferTime, DWORD dwMaxSize,
                                     OPCHANDLE hClientSubscription, REFIID riid, LPUNKNOWN* ppUnk,
                                     DWORD* pdwRevisedBufferTime, DWORD* pdwRevisedMaxSize) PURE;
  STDMETHOD(QueryAvailableFilters)(DWORD* pdwFilterMask) PURE;
  STDMETHOD(QueryEventCategories)(DWORD dwEventType, DWORD* pdwCount, DWORD** ppdwEventCategories,
                                  LPWSTR** ppszEventCategoryDescs) PURE;
  STDMETHOD(QueryConditionNames)(DWORD dwEventCategory, DWORD* pdwCount, LPWSTR** ppszConditionNames) PURE;
  STDMETHOD(QuerySubConditionNames)(LPWSTR szConditionName, DWORD* pdwCount, LPWSTR** ppszSubConditionNames) PURE;
  STDMETHOD(QuerySourceConditions)(LPWSTR szSource, DWORD* pdwCount, LPWSTR** ppszConditionNames) PURE;
  STDMETHOD(QueryEventAttributes)(DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttrIDs,
                                  LPWSTR** ppszAttrDescs, VARTYPE** ppvtAttrTypes) PURE;
  // Takes dwCount attribute IDs and returns three arrays of that length; item ID, node name and
  // class ID at one index together locate one Data Access item.
  STDMETHOD(TranslateToItemIDs)(LPWSTR szSource, DWORD dwEventCategory, LPWSTR szConditionName,
                                LPWSTR szSubconditionName, DWORD dwCount, DWORD* pdwAssocAttrIDs,
                                LPWSTR** ppszAttrItemIDs, LPWSTR** ppszNodeNames, CLSID** ppCLSIDs) PURE;
  STDMETHOD(GetConditionState)(LPWSTR szSource, LPWSTR szConditionName, DWORD dwNumEventAttrs,
                               DWORD* pdwAttributeIDs, OPCCONDITIONSTATE** ppConditionState) PURE;
  // One HRESULT covers the whole list here, so a caller cannot see which area failed;
  // EnableConditionByArea2 returns a result for each entry.
  STDMETHOD(EnableConditionByArea)(DWORD dwNumAreas, LPWSTR* pszAreas) PURE;
  STDMETHOD(EnableConditionBySource)(DWORD dwNumSources, LPWSTR* pszSources) PURE;
  STDMETHOD(DisableConditionByArea)(DWORD dwNumAreas, LPWSTR* pszAreas) PURE;
  STDMETHOD(DisableConditionBySource)(DWORD dwNumSources, LPWSTR* pszSources) PURE;
  // The source, condition, time and cookie arrays run in parallel over dwCount entries, while the
  // acknowledger and comment apply to the whole batch. Stale times or cookies fail in ppErrors
  // instead of acknowledging a newer activation.
  STDMETHOD(AckCondition)(DWORD dwCount, LPWSTR szAcknowledgerID, LPWSTR szComment, LPWSTR* pszSource,
                          LPWSTR* pszConditionName, FILETIME* pftActiveTime, DWORD* pdwCookie,
                          HRESULT** ppErrors) PURE;
  STDMETHOD(CreateAreaBrowser)(REFIID riid, LPUNKNOWN* ppUnk) PURE;

 protected:
  // Protected and non-virtual: deleting through the interface does not compile, so lifetime stays
  // with Release, and no destructor entry is added to the vtable.
  ~IOPCEventServer() = default;
};
// Refers to the interface's own kIid, so the identifier is written down once and the two names
// cannot differ.
inline constexpr const IID& IID_IOPCEventServer = IOPCEventServer::kIid;

// Inheritance appends methods: three from IUnknown and sixteen from IOPCEventServer fill slots 0
// to 18, so EnableConditionByArea2 is slot 19. A method added to the base would shift it.
struct IOPCEventServer2 : IOPCEventServer {
  QUARNEL_INTERFACE_ID(0x71BBE88E, 0x9564, 0x4BCD, 0xBC, 0xFC, 0x71, 0xC5, 0x58, 0xD9, 0x4F, 0x2D);
  STDMETHOD(EnableConditionByArea2)(DWORD dwNumAreas, LPWSTR* pszAreas, HRESULT** ppErrors) PURE;
  STDMETHOD(EnableConditionBySource2)(DWORD dwNumSources, LPWSTR* pszSources, HRESULT** ppErrors) PURE;
  STDMETHOD(DisableConditionByArea2)(DWORD dwNumAreas, LPWSTR* pszAreas, HRESULT** ppErrors) PURE;
  STDMETHOD(DisableConditionBySource2)(DWORD dwNumSources, LPWSTR* pszSources, HRESULT** ppErrors) PURE;
  // The two results can differ: an enabled area inside a disabled one reports TRUE for enabled and
  // FALSE for effectively enabled.
  STDMETHOD(GetEnableStateByArea)(DWORD dwNumAreas, LPWSTR* pszAreas, BOOL** pbEnabled,
                                  BOOL** pbEffectivelyEnabled, HRESULT** ppErrors) PURE;
  STDMETHOD(GetEnableStateBySource)(DWORD dwNumSources, LPWSTR* pszSources, BOOL** pbEnabled,
                                    BOOL** pbEffectivelyEnabled, HRESULT** ppErrors) PURE;

 protected:
  ~IOPCEventServer2() = default;
};
inline constexpr const IID& IID_IOPCEventServer2 = IOPCEventServer2::kIid;

struct IOPCEventSubscriptionMgt : IUnknown {
  QUARNEL_INTERFACE_ID(0x65168855, 0x5783, 0x11D1, 0x84, 0xA0, 0x00, 0x60, 0x8C, 0xB8, 0xA7, 0xE9);
  // Entries within one list are alternatives, while the different criteria must hold together. A
  // count of zero leaves that criterion unfiltered.
  STDMETHOD(SetFilter)(DWORD dwEventType, DWORD dwNumCategories, DWORD* pdwEventCategories, DWORD dwLowSeverity,
                       DWORD dwHighSeverity, DWORD dwNumAreas, LPWSTR* pszAreaList, DWORD dwNumSources,
                       LPWSTR* pszSourceList) PURE;
  STDMETHOD(GetFilter)(DWORD* pdwEventType, DWORD* pdwNumCategories, DWORD** ppdwEventCategories,
                       DWORD* pdwLowSeverity, DWORD* pdwHighSeverity, DWORD* pdwNumAreas, LPWSTR** ppszAreaList,
                       DWORD* pdwNumSources, LPWSTR** ppszSourceList) PURE;
  STDMETHOD(SelectReturnedAttributes)(DWORD dwEventCategory, DWORD dwCount, DWORD* dwAttributeIDs) PURE;
  STDMETHOD(GetReturnedAttributes)(DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttributeIDs) PURE;
  // dwConnection is the cookie from connecting the sink. The replayed conditions arrive through
  // OnEvent with bRefresh set, and the final batch also sets bLastRefresh.
  STDMETHOD(Refresh)(DWORD dwConnection) PURE;
  STDMETHOD(CancelRefresh)(DWORD dwConnection) PURE;
  STDMETHOD(GetState)(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize, OPCHANDLE* phClientSubscription) PURE;
  // A null pointer leaves that setting as it is, but the client handle is passed by value and is
  // therefore replaced on each call; pass the current one to keep it.
  STDMETHOD(SetState)(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize, OPCHANDLE hClientSubscription,
                      DWORD* pdwRevisedBufferTime, DWORD* pdwRevisedMaxSize) PURE;

 protected:
  ~IOPCEventSubscriptionMgt() = default;
};
inline constexpr const IID& IID_IOPCEventSubscriptionMgt = IOPCEventSubscriptionMgt::kIid;

struct IOPCEventSubscriptionMgt2 : IOPCEventSubscriptionMgt {
  QUARNEL_INTERFACE_ID(0x94C955DC, 0x3684, 0x4CCB, 0xAF, 0xAB, 0xF8, 0x98, 0xCE, 0x19, 0xAA, 0xC3);
  // In a quiet period the server calls OnEvent with no events to show that it is alive, so a sink
  // has to accept dwCount of zero.
  STDMETHOD(SetKeepAlive)(DWORD dwKeepAliveTime, DWORD* pdwRevisedKeepAliveTime) PURE;
  STDMETHOD(GetKeepAlive)(DWORD* pdwKeepAliveTime) PURE;

 protected:
  ~IOPCEventSubscriptionMgt2() = default;
};
inline constexpr const IID& IID_IOPCEventSubscriptionMgt2 = IOPCEventSubscriptionMgt2::kIid;

// The browser object remembers a position: ChangeBrowsePosition moves it, and the listing and name
// methods work from there. Independent walks need a browser each.
struct IOPCEventAreaBrowser : IUnknown {
  QUARNEL_INTERFACE_ID(0x65168857, 0x5783, 0x11D1, 0x84, 0xA0, 0x00, 0x60, 0x8C, 0xB8, 0xA7, 0xE9);
  STDMETHOD(ChangeBrowsePosition)(OPCAEBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) PURE;
  STDMETHOD(BrowseOPCAreas)(OPCAEBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                            LPENUMSTRING* ppIEnumString) PURE;
  STDMETHOD(GetQualifiedAreaName)(LPCWSTR szAreaName, LPWSTR* pszQualifiedAreaName) PURE;
  STDMETHOD(GetQualifiedSourceName)(LPCWSTR szSourceName, LPWSTR* pszQualifiedSourceName) PURE;

 protected:
  ~IOPCEventAreaBrowser() = default;
};
inline constexpr const IID& IID_IOPCEventAreaBrowser = IOPCEventAreaBrowser::kIid;

struct IOPCEventSink : IUnknown {
  QUARNEL_INTERFACE_ID(0x6516885F, 0x5783, 0x11D1, 0x84, 0xA0, 0x00, 0x60, 0x8C, 0xB8, 0xA7, 0xE9);
  // Implemented by the client and called by the server. The events and their strings belong to the
  // caller, so a sink copies what it needs after returning.
  STDMETHOD(OnEvent)(OPCHANDLE hClientSubscription, BOOL bRefresh, BOOL bLastRefresh, DWORD dwCount,
                     ONEVENTSTRUCT* pEvents) PURE;

 protected:
  ~IOPCEventSink() = default;
};
inline constexpr const IID& IID_IOPCEventSink = IOPCEventSink::kIid;
