/*
 * Fixes the binary contract for reading, writing and watching process values. A client adds a
 * group through IOPCServer, adds items to it through IOPCItemMgt, and uses the server handles it
 * gets back in the synchronous, asynchronous, deadband and sampling calls. Changes and
 * asynchronous results come back through IOPCDataCallback, or as the stream headers in the older
 * scheme, marked with the client's own handles. IOPCBrowse and IOPCItemIO work from item IDs and
 * need no group. Most calls take a count with parallel arrays, so index i has to mean the same
 * item throughout.
 */
#pragma once
// OPC Data Access 1.0a, 2.0 and 3.0: the published interfaces, structures and constants.
//
// Structures keep their published member names and order. On this 64-bit platform the
// structures with pointer members are larger than their 32-bit wire image; the DA 1.0
// stream headers below hold no pointers and keep the published layout exactly.

#include "opc/opccomn.h"
#include "platform/automation/types.h"

// Component categories under which the DA server classes are registered.
inline constexpr GUID CATID_OPCDAServer10 = {0x63D5F430, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
// Each version has a category of its own, and clients search by category, so a server that
// supports several versions is registered under each of them.
inline constexpr GUID CATID_OPCDAServer20 = {0x63D5F432, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
inline constexpr GUID CATID_OPCDAServer30 = {0xCC603642, 0x66D7, 0x48F1, {0xB6, 0x9A, 0xB6, 0x25, 0xE7, 0x36, 0x52, 0xD7}};
inline constexpr const wchar_t* OPC_CATEGORY_DESCRIPTION_DA10 = L"OPC Data Access Servers Version 1.0";
inline constexpr const wchar_t* OPC_CATEGORY_DESCRIPTION_DA20 = L"OPC Data Access Servers Version 2.0";
inline constexpr const wchar_t* OPC_CATEGORY_DESCRIPTION_DA30 = L"OPC Data Access Servers Version 3.0";

// Clipboard formats of the DA 1.0 data transfer.
inline constexpr const char* OPCSTMFORMATDATA = "OPCSTMFORMATDATA";
// Both sides register these names to obtain a format number, so the text must match exactly. This
// format carries a timestamp with each item and is read with OPCITEMHEADER1; the plain data format
// uses OPCITEMHEADER2.
inline constexpr const char* OPCSTMFORMATDATATIME = "OPCSTMFORMATDATATIME";
inline constexpr const char* OPCSTMFORMATWRITECOMPLETE = "OPCSTMFORMATWRITECOMPLETE";

// Cache returns the value the server last obtained; device makes it fetch a new one, which can
// take much longer.
enum OPCDATASOURCE : DWORD { OPC_DS_CACHE = 1, OPC_DS_DEVICE = 2 };

// OPC_FLAT lists the items below the current position as one list, without regard to branches.
enum OPCBROWSETYPE : DWORD { OPC_BRANCH = 1, OPC_LEAF = 2, OPC_FLAT = 3 };

enum OPCNAMESPACETYPE : DWORD { OPC_NS_HIERARCHIAL = 1, OPC_NS_FLAT = 2 };

enum OPCBROWSEDIRECTION : DWORD { OPC_BROWSE_UP = 1, OPC_BROWSE_DOWN = 2, OPC_BROWSE_TO = 3 };

// Tells how to read the EU information beside it: a low and high limit for analog items, or a list
// of state names indexed by the value for enumerated ones. Zero is a valid member here, so a
// cleared structure reads as having no EU information.
enum OPCEUTYPE : DWORD { OPC_NOENUM = 0, OPC_ANALOG = 1, OPC_ENUMERATED = 2 };

enum OPCSERVERSTATE : DWORD {
  OPC_STATUS_RUNNING = 1,
  OPC_STATUS_FAILED = 2,
  OPC_STATUS_NOCONFIG = 3,
  OPC_STATUS_SUSPENDED = 4,
  OPC_STATUS_TEST = 5,
  OPC_STATUS_COMM_FAULT = 6,
};

// These are plain values and not flags. 1 | 2 happens to give OPC_ENUM_ALL_CONNECTIONS, but 4 | 5
// gives 5, which is OPC_ENUM_PUBLIC and not OPC_ENUM_ALL.
enum OPCENUMSCOPE : DWORD {
  OPC_ENUM_PRIVATE_CONNECTIONS = 1,
  OPC_ENUM_PUBLIC_CONNECTIONS = 2,
  OPC_ENUM_ALL_CONNECTIONS = 3,
  OPC_ENUM_PRIVATE = 4,
  OPC_ENUM_PUBLIC = 5,
  OPC_ENUM_ALL = 6,
};

// Not a bit mask: branches | items would be 2 | 3 = 3, which selects items alone. Use
// OPC_BROWSE_FILTER_ALL for both.
enum OPCBROWSEFILTER : DWORD { OPC_BROWSE_FILTER_ALL = 1, OPC_BROWSE_FILTER_BRANCHES = 2, OPC_BROWSE_FILTER_ITEMS = 3 };

// Access rights of an item.
inline constexpr DWORD OPC_READABLE = 0x01;
inline constexpr DWORD OPC_WRITEABLE = 0x02;

// Flags of a browse element.
inline constexpr DWORD OPC_BROWSE_HASCHILDREN = 0x01;
// Independent of the children flag: 0x03 marks an element that can be read as an item and also
// browsed into.
inline constexpr DWORD OPC_BROWSE_ISITEM = 0x02;

// The quality word: quality (bits 6-7), substatus (bits 2-5), limit (bits 0-1).
inline constexpr WORD OPC_QUALITY_MASK = 0xC0;
// Keeps quality and substatus together, since a substatus has meaning only beside its quality.
// 0x56 & 0xFC gives 0x54, EGU exceeded, and 0x56 & 0x03 gives 2, limited high. Despite its prefix
// it has nothing to do with OPCSERVERSTATE.
inline constexpr WORD OPC_STATUS_MASK = 0xFC;
inline constexpr WORD OPC_LIMIT_MASK = 0x03;
// Bad is zero and good contains the uncertain bit, so a bit test cannot tell them apart. Mask with
// OPC_QUALITY_MASK first and then compare for equality.
inline constexpr WORD OPC_QUALITY_BAD = 0x00;
inline constexpr WORD OPC_QUALITY_UNCERTAIN = 0x40;
inline constexpr WORD OPC_QUALITY_GOOD = 0xC0;
inline constexpr WORD OPC_QUALITY_CONFIG_ERROR = 0x04;
inline constexpr WORD OPC_QUALITY_NOT_CONNECTED = 0x08;
inline constexpr WORD OPC_QUALITY_DEVICE_FAILURE = 0x0C;
inline constexpr WORD OPC_QUALITY_SENSOR_FAILURE = 0x10;
inline constexpr WORD OPC_QUALITY_LAST_KNOWN = 0x14;
inline constexpr WORD OPC_QUALITY_COMM_FAILURE = 0x18;
inline constexpr WORD OPC_QUALITY_OUT_OF_SERVICE = 0x1C;
inline constexpr WORD OPC_QUALITY_WAITING_FOR_INITIAL_DATA = 0x20;
inline constexpr WORD OPC_QUALITY_LAST_USABLE = 0x44;
inline constexpr WORD OPC_QUALITY_SENSOR_CAL = 0x50;
inline constexpr WORD OPC_QUALITY_EGU_EXCEEDED = 0x54;
inline constexpr WORD OPC_QUALITY_SUB_NORMAL = 0x58;
// 0xC0 | 0x18. The same substatus bits under bad quality mean a communication failure (0x18), so
// the substatus cannot be looked up alone.
inline constexpr WORD OPC_QUALITY_LOCAL_OVERRIDE = 0xD8;
inline constexpr WORD OPC_LIMIT_OK = 0x00;
inline constexpr WORD OPC_LIMIT_LOW = 0x01;
inline constexpr WORD OPC_LIMIT_HIGH = 0x02;
// Equals low | high, so testing one limit bit also matches a constant value; compare the two
// masked bits as a whole.
inline constexpr WORD OPC_LIMIT_CONST = 0x03;

// Item property IDs.
inline constexpr DWORD OPC_PROPERTY_DATATYPE = 1;
inline constexpr DWORD OPC_PROPERTY_VALUE = 2;
inline constexpr DWORD OPC_PROPERTY_QUALITY = 3;
inline constexpr DWORD OPC_PROPERTY_TIMESTAMP = 4;
inline constexpr DWORD OPC_PROPERTY_ACCESS_RIGHTS = 5;
inline constexpr DWORD OPC_PROPERTY_SCAN_RATE = 6;
// Holds an OPCEUTYPE and determines the form of the next property, so the two are read as a pair.
inline constexpr DWORD OPC_PROPERTY_EU_TYPE = 7;
inline constexpr DWORD OPC_PROPERTY_EU_INFO = 8;
inline constexpr DWORD OPC_PROPERTY_EU_UNITS = 100;
inline constexpr DWORD OPC_PROPERTY_DESCRIPTION = 101;
inline constexpr DWORD OPC_PROPERTY_HIGH_EU = 102;
inline constexpr DWORD OPC_PROPERTY_LOW_EU = 103;
inline constexpr DWORD OPC_PROPERTY_HIGH_IR = 104;
inline constexpr DWORD OPC_PROPERTY_LOW_IR = 105;
inline constexpr DWORD OPC_PROPERTY_CLOSE_LABEL = 106;
inline constexpr DWORD OPC_PROPERTY_OPEN_LABEL = 107;
inline constexpr DWORD OPC_PROPERTY_TIMEZONE = 108;
inline constexpr DWORD OPC_PROPERTY_CONDITION_STATUS = 300;
inline constexpr DWORD OPC_PROPERTY_ALARM_QUICK_HELP = 301;
inline constexpr DWORD OPC_PROPERTY_ALARM_AREA_LIST = 302;
inline constexpr DWORD OPC_PROPERTY_PRIMARY_ALARM_AREA = 303;
inline constexpr DWORD OPC_PROPERTY_CONDITION_LOGIC = 304;
inline constexpr DWORD OPC_PROPERTY_LIMIT_EXCEEDED = 305;
inline constexpr DWORD OPC_PROPERTY_DEADBAND = 306;
inline constexpr DWORD OPC_PROPERTY_HIHI_LIMIT = 307;
inline constexpr DWORD OPC_PROPERTY_HI_LIMIT = 308;
inline constexpr DWORD OPC_PROPERTY_LO_LIMIT = 309;
inline constexpr DWORD OPC_PROPERTY_LOLO_LIMIT = 310;
inline constexpr DWORD OPC_PROPERTY_CHANGE_RATE_LIMIT = 311;
inline constexpr DWORD OPC_PROPERTY_DEVIATION_LIMIT = 312;
inline constexpr DWORD OPC_PROPERTY_SOUND_FILE = 313;

// One text for each of the IDs 1 to 8 and 100 to 108, in the same order.
inline constexpr const wchar_t* OPC_PROPERTY_DESC_DATATYPE = L"Item Canonical Data Type";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_VALUE = L"Item Value";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_QUALITY = L"Item Quality";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_TIMESTAMP = L"Item Timestamp";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_ACCESS_RIGHTS = L"Item Access Rights";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_SCAN_RATE = L"Server Scan Rate";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_EU_TYPE = L"Item EU Type";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_EU_INFO = L"Item EU Info";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_EU_UNITS = L"EU Units";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_DESCRIPTION = L"Item Description";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_HIGH_EU = L"High EU";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_LOW_EU = L"Low EU";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_HIGH_IR = L"High Instrument Range";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_LOW_IR = L"Low Instrument Range";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_CLOSE_LABEL = L"Contact Close Label";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_OPEN_LABEL = L"Contact Open Label";
inline constexpr const wchar_t* OPC_PROPERTY_DESC_TIMEZONE = L"Item Timezone";

// DA 1.0 stream headers: 4-byte fields, no pointers, the published layout byte for byte.
struct OPCGROUPHEADER {
  // Size of the whole block, with item headers and values included, and not just of this header.
  DWORD dwSize;
  DWORD dwItemCount;
  OPCHANDLE hClientGroup;
  DWORD dwTransactionID;
  HRESULT hrStatus;
};

struct OPCITEMHEADER1 {
  OPCHANDLE hClient;
  // Counted in bytes from the start of the block, where this item's serialized value begins.
  // Values vary in length, so they cannot be found by stepping over headers.
  DWORD dwValueOffset;
  WORD wQuality;
  WORD wReserved;
  // Starts at byte 12, which works because FILETIME is two 32-bit halves. A single 64-bit integer
  // would be aligned to 16 and make the structure 24 bytes.
  FILETIME ftTimeStampItem;
};

// Without the timestamp the header is 12 bytes instead of 20, so a reader must pick the header
// from the clipboard format before stepping through the items.
struct OPCITEMHEADER2 {
  OPCHANDLE hClient;
  DWORD dwValueOffset;
  WORD wQuality;
  WORD wReserved;
};

// A completed write returns no values, so there is no block size here and the item headers that
// follow carry just a handle and a result.
struct OPCGROUPHEADERWRITE {
  DWORD dwItemCount;
  OPCHANDLE hClientGroup;
  DWORD dwTransactionID;
  HRESULT hrStatus;
};

struct OPCITEMHEADERWRITE {
  OPCHANDLE hClient;
  HRESULT dwError;
};

// Stops the build if a changed type or packing option alters a size. It checks totals only:
// swapping two members of equal size would pass and still break the stream.
static_assert(sizeof(OPCGROUPHEADER) == 20 && sizeof(OPCITEMHEADER1) == 20 && sizeof(OPCITEMHEADER2) == 12 &&
                  sizeof(OPCGROUPHEADERWRITE) == 16 && sizeof(OPCITEMHEADERWRITE) == 8,
              "DA 1.0 stream headers must keep their published sizes");

// The members before the VARIANT take 4 + 8 + 2 + 2 = 16 bytes, so it starts aligned without a
// gap.
struct OPCITEMSTATE {
  OPCHANDLE hClient;
  FILETIME ftTimeStamp;
  WORD wQuality;
  WORD wReserved;
  VARIANT vDataValue;
};

// Allocated by the server for GetStatus; the caller frees szVendorInfo first and then the
// structure.
struct OPCSERVERSTATUS {
  FILETIME ftStartTime;
  FILETIME ftCurrentTime;
  FILETIME ftLastUpdateTime;
  OPCSERVERSTATE dwServerState;
  DWORD dwGroupCount;
  DWORD dwBandWidth;
  WORD wMajorVersion;
  WORD wMinorVersion;
  WORD wBuildNumber;
  WORD wReserved;
  LPWSTR szVendorInfo;
};

struct OPCITEMDEF {
  LPWSTR szAccessPath;
  LPWSTR szItemID;
  BOOL bActive;
  OPCHANDLE hClient;
  DWORD dwBlobSize;
  BYTE* pBlob;
  // VT_EMPTY asks for the item's canonical type; another type asks the server to convert.
  VARTYPE vtRequestedDataType;
  WORD wReserved;
};

struct OPCITEMATTRIBUTES {
  LPWSTR szAccessPath;
  LPWSTR szItemID;
  BOOL bActive;
  OPCHANDLE hClient;
  OPCHANDLE hServer;
  DWORD dwAccessRights;
  DWORD dwBlobSize;
  BYTE* pBlob;
  VARTYPE vtRequestedDataType;
  VARTYPE vtCanonicalDataType;
  OPCEUTYPE dwEUType;
  VARIANT vEUInfo;
};

// Usable only where the matching entry in ppErrors is a success. hServer is the key for later
// calls on the item, and a pBlob that is returned must be freed as well as the array.
struct OPCITEMRESULT {
  OPCHANDLE hServer;
  VARTYPE vtCanonicalDataType;
  WORD wReserved;
  DWORD dwAccessRights;
  DWORD dwBlobSize;
  BYTE* pBlob;
};

struct OPCITEMPROPERTY {
  VARTYPE vtDataType;
  WORD wReserved;
  DWORD dwPropertyID;
  LPWSTR szItemID;
  LPWSTR szDescription;
  VARIANT vValue;
  // Result for this one property. vValue is meaningful only on success, even when the item as a
  // whole was found.
  HRESULT hrErrorID;
  DWORD dwReserved;
};

// Failures are reported at two levels: hrErrorID here concerns the item, and the one inside each
// property concerns that property. Check this one before walking pItemProperties.
struct OPCITEMPROPERTIES {
  HRESULT hrErrorID;
  DWORD dwNumProperties;
  OPCITEMPROPERTY* pItemProperties;
  DWORD dwReserved;
};

struct OPCBROWSEELEMENT {
  LPWSTR szName;
  LPWSTR szItemID;
  DWORD dwFlagValue;
  DWORD dwReserved;
  // Embedded by value, so releasing an element also means releasing the property array inside it,
  // with its strings and values.
  OPCITEMPROPERTIES ItemProperties;
};

struct OPCITEMVQT {
  VARIANT vDataValue;
  // wQuality is used only when this is TRUE, and ftTimeStamp only when bTimeStampSpecified is.
  // Clear both flags for a plain value write.
  BOOL bQualitySpecified;
  WORD wQuality;
  WORD wReserved;
  BOOL bTimeStampSpecified;
  DWORD dwReserved;
  FILETIME ftTimeStamp;
};

struct IOPCServer : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A4D, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  // The rate actually used comes back in pRevisedUpdateRate and may differ from the request. Time
  // bias and deadband are passed by pointer so that null can mean the default. phServerGroup is
  // the handle RemoveGroup needs, while ppUnk is a counted reference to release separately.
  STDMETHOD(AddGroup)(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                      LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                      DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) PURE;
  // Takes the locale as an argument, unlike IOPCCommon::GetErrorString, which has no such
  // parameter and relies on SetLocaleID.
  STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) PURE;
  STDMETHOD(GetGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) PURE;
  STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) PURE;
  STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) PURE;
  STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) PURE;

 protected:
  ~IOPCServer() = default;
};
inline constexpr const IID& IID_IOPCServer = IOPCServer::kIid;

struct IOPCServerPublicGroups : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A4E, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  STDMETHOD(GetPublicGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) PURE;
  STDMETHOD(RemovePublicGroup)(OPCHANDLE hServerGroup, BOOL bForce) PURE;

 protected:
  ~IOPCServerPublicGroups() = default;
};
inline constexpr const IID& IID_IOPCServerPublicGroups = IOPCServerPublicGroups::kIid;

// The browse position is state kept by the server object, so two walks over one connection disturb
// each other. IOPCBrowse avoids this by naming the branch in each call.
struct IOPCBrowseServerAddressSpace : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A4F, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE* pNameSpaceType) PURE;
  STDMETHOD(ChangeBrowsePosition)(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) PURE;
  STDMETHOD(BrowseOPCItemIDs)(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria, VARTYPE vtDataTypeFilter,
                              DWORD dwAccessRightsFilter, LPENUMSTRING* ppIEnumString) PURE;
  // Turns a name listed at the current position into a full item ID. After a move the same name
  // may denote another item or none.
  STDMETHOD(GetItemID)(LPWSTR szItemDataID, LPWSTR* szItemID) PURE;
  STDMETHOD(BrowseAccessPaths)(LPCWSTR szItemID, LPENUMSTRING* ppIEnumString) PURE;

 protected:
  ~IOPCBrowseServerAddressSpace() = default;
};
inline constexpr const IID& IID_IOPCBrowseServerAddressSpace = IOPCBrowseServerAddressSpace::kIid;

struct IOPCGroupStateMgt : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A50, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  STDMETHOD(GetState)(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pPercentDeadband,
                      DWORD* pLCID, OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) PURE;
  // Null inputs leave their settings unchanged. pRevisedUpdateRate is the one output among them.
  // The deadband is a percentage of an analog item's EU range: with limits 0 and 200, a value of 5
  // suppresses changes up to 10.
  STDMETHOD(SetState)(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
                      FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) PURE;
  STDMETHOD(SetName)(LPCWSTR szName) PURE;
  STDMETHOD(CloneGroup)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) PURE;

 protected:
  ~IOPCGroupStateMgt() = default;
};
inline constexpr const IID& IID_IOPCGroupStateMgt = IOPCGroupStateMgt::kIid;

// Repeats nothing from its base: the seven inherited slots stay where they are and the keep-alive
// methods follow, so a version 2 pointer also serves as the older interface.
struct IOPCGroupStateMgt2 : IOPCGroupStateMgt {
  QUARNEL_INTERFACE_ID(0x8E368666, 0xD72E, 0x4F78, 0x87, 0xED, 0x64, 0x76, 0x11, 0xC6, 0x1C, 0x9F);
  STDMETHOD(SetKeepAlive)(DWORD dwKeepAliveTime, DWORD* pdwRevisedKeepAliveTime) PURE;
  STDMETHOD(GetKeepAlive)(DWORD* pdwKeepAliveTime) PURE;

 protected:
  ~IOPCGroupStateMgt2() = default;
};
inline constexpr const IID& IID_IOPCGroupStateMgt2 = IOPCGroupStateMgt2::kIid;

struct IOPCPublicGroupStateMgt : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A51, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  STDMETHOD(GetState)(BOOL* pPublic) PURE;
  // Has no counterpart for going back: a group made public cannot be turned private again.
  STDMETHOD(MoveToPublic)() PURE;

 protected:
  ~IOPCPublicGroupStateMgt() = default;
};
inline constexpr const IID& IID_IOPCPublicGroupStateMgt = IOPCPublicGroupStateMgt::kIid;

struct IOPCSyncIO : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A52, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  // S_FALSE means that some items failed, and it passes a SUCCEEDED test, so the entries in
  // ppErrors must be checked before their values are used. The caller frees both arrays and clears
  // the VARIANTs.
  STDMETHOD(Read)(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                  HRESULT** ppErrors) PURE;
  STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) PURE;

 protected:
  ~IOPCSyncIO() = default;
};
inline constexpr const IID& IID_IOPCSyncIO = IOPCSyncIO::kIid;

struct IOPCSyncIO2 : IOPCSyncIO {
  QUARNEL_INTERFACE_ID(0x730F5F0F, 0x55B1, 0x4C81, 0x9E, 0x18, 0xFF, 0x8A, 0x09, 0x04, 0xE1, 0xFA);
  // The age limit, in milliseconds and per item, replaces the choice of source. With a limit of
  // 1000, a cached value 400 ms old is returned as it is, while one 1500 ms old is fetched from
  // the device.
  STDMETHOD(ReadMaxAge)(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, VARIANT** ppvValues,
                        WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors) PURE;
  STDMETHOD(WriteVQT)(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) PURE;

 protected:
  ~IOPCSyncIO2() = default;
};
inline constexpr const IID& IID_IOPCSyncIO2 = IOPCSyncIO2::kIid;

// The older scheme: dwConnection comes from the data-object advise connection, the server picks
// the transaction ID, and results arrive as a stream with the headers above.
struct IOPCAsyncIO : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A53, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  STDMETHOD(Read)(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                  DWORD* pTransactionID, HRESULT** ppErrors) PURE;
  STDMETHOD(Write)(DWORD dwConnection, DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                   DWORD* pTransactionID, HRESULT** ppErrors) PURE;
  STDMETHOD(Refresh)(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD* pTransactionID) PURE;
  STDMETHOD(Cancel)(DWORD dwTransactionID) PURE;

 protected:
  ~IOPCAsyncIO() = default;
};
inline constexpr const IID& IID_IOPCAsyncIO = IOPCAsyncIO::kIid;

// Two IDs with different owners: the client chooses dwTransactionID and sees it again in the
// callback, while the server issues the cancel ID that Cancel2 takes. It derives from IUnknown and
// not from IOPCAsyncIO, so the older interface must be queried for separately.
struct IOPCAsyncIO2 : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A71, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  STDMETHOD(Read)(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                  HRESULT** ppErrors) PURE;
  STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                   DWORD* pdwCancelID, HRESULT** ppErrors) PURE;
  STDMETHOD(Refresh2)(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) PURE;
  STDMETHOD(Cancel2)(DWORD dwCancelID) PURE;
  // Turns off the change callbacks of the subscription; reads, writes and explicit refreshes still
  // report back.
  STDMETHOD(SetEnable)(BOOL bEnable) PURE;
  STDMETHOD(GetEnable)(BOOL* pbEnable) PURE;

 protected:
  ~IOPCAsyncIO2() = default;
};
inline constexpr const IID& IID_IOPCAsyncIO2 = IOPCAsyncIO2::kIid;

struct IOPCAsyncIO3 : IOPCAsyncIO2 {
  QUARNEL_INTERFACE_ID(0x0967B97B, 0x36EF, 0x423E, 0xB6, 0xF8, 0x6B, 0xFF, 0x1E, 0x40, 0xD3, 0x9D);
  STDMETHOD(ReadMaxAge)(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, DWORD dwTransactionID,
                        DWORD* pdwCancelID, HRESULT** ppErrors) PURE;
  STDMETHOD(WriteVQT)(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, DWORD dwTransactionID,
                      DWORD* pdwCancelID, HRESULT** ppErrors) PURE;
  STDMETHOD(RefreshMaxAge)(DWORD dwMaxAge, DWORD dwTransactionID, DWORD* pdwCancelID) PURE;

 protected:
  ~IOPCAsyncIO3() = default;
};
inline constexpr const IID& IID_IOPCAsyncIO3 = IOPCAsyncIO3::kIid;

struct IOPCItemMgt : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A54, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  // Success of the call does not mean that each item was added; an item with a failed entry in
  // ppErrors has no server handle to use or remove.
  STDMETHOD(AddItems)(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) PURE;
  // Performs the same checks as AddItems without adding anything, so no usable server handles
  // result.
  STDMETHOD(ValidateItems)(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                           OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) PURE;
  STDMETHOD(RemoveItems)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) PURE;
  STDMETHOD(SetActiveState)(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) PURE;
  STDMETHOD(SetClientHandles)(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors) PURE;
  STDMETHOD(SetDatatypes)(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes, HRESULT** ppErrors) PURE;
  STDMETHOD(CreateEnumerator)(REFIID riid, LPUNKNOWN* ppUnk) PURE;

 protected:
  ~IOPCItemMgt() = default;
};
inline constexpr const IID& IID_IOPCItemMgt = IOPCItemMgt::kIid;

struct IEnumOPCItemAttributes : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A55, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  // The server allocates the array and returns it through ppItemArray, whereas common COM
  // enumerators fill a buffer supplied by the caller. The caller frees pceltFetched entries with
  // their strings, blobs and EU information.
  STDMETHOD(Next)(ULONG celt, OPCITEMATTRIBUTES** ppItemArray, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumOPCItemAttributes** ppEnumItemAttributes) PURE;

 protected:
  ~IEnumOPCItemAttributes() = default;
};
inline constexpr const IID& IID_IEnumOPCItemAttributes = IEnumOPCItemAttributes::kIid;

struct IOPCDataCallback : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A70, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  // Transaction ID 0 marks an ordinary change, so clients use a nonzero ID for refreshes they want
  // to recognise. Items are matched by phClientItems and not by the order they were added in. The
  // arrays belong to the server and are valid during the call.
  STDMETHOD(OnDataChange)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                          DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                          FILETIME* pftTimeStamps, HRESULT* pErrors) PURE;
  STDMETHOD(OnReadComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                            DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                            FILETIME* pftTimeStamps, HRESULT* pErrors) PURE;
  STDMETHOD(OnWriteComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                             OPCHANDLE* pClienthandles, HRESULT* pErrors) PURE;
  STDMETHOD(OnCancelComplete)(DWORD dwTransid, OPCHANDLE hGroup) PURE;

 protected:
  ~IOPCDataCallback() = default;
};
inline constexpr const IID& IID_IOPCDataCallback = IOPCDataCallback::kIid;

struct IOPCItemProperties : IUnknown {
  QUARNEL_INTERFACE_ID(0x39C13A72, 0x011E, 0x11D0, 0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3);
  STDMETHOD(QueryAvailableProperties)(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                      LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) PURE;
  // Can succeed while single properties fail, so ppErrors is read in step with ppvData, both in
  // the order of pdwPropertyIDs.
  STDMETHOD(GetItemProperties)(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData,
                               HRESULT** ppErrors) PURE;
  STDMETHOD(LookupItemIDs)(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
                           HRESULT** ppErrors) PURE;

 protected:
  ~IOPCItemProperties() = default;
};
inline constexpr const IID& IID_IOPCItemProperties = IOPCItemProperties::kIid;

struct IOPCItemDeadbandMgt : IUnknown {
  QUARNEL_INTERFACE_ID(0x5946DA93, 0x8B39, 0x4EC8, 0xAB, 0x3D, 0xAA, 0x73, 0xDF, 0x5B, 0xC8, 0x6F);
  STDMETHOD(SetItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, FLOAT* pPercentDeadband, HRESULT** ppErrors) PURE;
  STDMETHOD(GetItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, FLOAT** ppPercentDeadband, HRESULT** ppErrors) PURE;
  // Removes the item's own deadband, so the group's applies again; this differs from setting 0,
  // which reports each change.
  STDMETHOD(ClearItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) PURE;

 protected:
  ~IOPCItemDeadbandMgt() = default;
};
inline constexpr const IID& IID_IOPCItemDeadbandMgt = IOPCItemDeadbandMgt::kIid;

struct IOPCItemSamplingMgt : IUnknown {
  QUARNEL_INTERFACE_ID(0x3E22D313, 0xF08B, 0x41A5, 0x86, 0xC8, 0x95, 0xE9, 0x5C, 0xB4, 0x9F, 0xFC);
  STDMETHOD(SetItemSamplingRate)(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwRequestedSamplingRate,
                                 DWORD** ppdwRevisedSamplingRate, HRESULT** ppErrors) PURE;
  STDMETHOD(GetItemSamplingRate)(DWORD dwCount, OPCHANDLE* phServer, DWORD** ppdwSamplingRate,
                                 HRESULT** ppErrors) PURE;
  STDMETHOD(ClearItemSamplingRate)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) PURE;
  // With buffering on, samples taken between updates are kept: sampling at 100 ms in a group
  // updated at 1000 ms can deliver ten values at once. One client handle may then occur several
  // times in a single OnDataChange.
  STDMETHOD(SetItemBufferEnable)(DWORD dwCount, OPCHANDLE* phServer, BOOL* pbEnable, HRESULT** ppErrors) PURE;
  STDMETHOD(GetItemBufferEnable)(DWORD dwCount, OPCHANDLE* phServer, BOOL** ppbEnable, HRESULT** ppErrors) PURE;

 protected:
  ~IOPCItemSamplingMgt() = default;
};
inline constexpr const IID& IID_IOPCItemSamplingMgt = IOPCItemSamplingMgt::kIid;

struct IOPCBrowse : IUnknown {
  QUARNEL_INTERFACE_ID(0x39227004, 0xA18F, 0x4B57, 0x8B, 0x0A, 0x52, 0x35, 0x67, 0x0F, 0x44, 0x68);
  STDMETHOD(GetProperties)(DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues,
                           DWORD dwPropertyCount, DWORD* pdwPropertyIDs, OPCITEMPROPERTIES** ppItemProperties) PURE;
  // Pages through a branch without position state in the server. The continuation point goes in
  // and comes out: start with a null string, pass back what was returned with the other arguments
  // unchanged, and stop when none comes back. When bReturnAllProperties is set, the list of
  // property IDs is ignored.
  STDMETHOD(Browse)(LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                    OPCBROWSEFILTER dwBrowseFilter, LPWSTR szElementNameFilter, LPWSTR szVendorFilter,
                    BOOL bReturnAllProperties, BOOL bReturnPropertyValues, DWORD dwPropertyCount,
                    DWORD* pdwPropertyIDs, BOOL* pbMoreElements, DWORD* pdwCount,
                    OPCBROWSEELEMENT** ppBrowseElements) PURE;

 protected:
  ~IOPCBrowse() = default;
};
inline constexpr const IID& IID_IOPCBrowse = IOPCBrowse::kIid;

// Suits occasional access, since the server has to resolve the item IDs on each call; repeated
// reads are cheaper through a group's handles.
struct IOPCItemIO : IUnknown {
  QUARNEL_INTERFACE_ID(0x85C0B427, 0x2893, 0x4CBC, 0xBD, 0x78, 0xE5, 0xFC, 0x51, 0x46, 0xF0, 0x8F);
  STDMETHOD(Read)(DWORD dwCount, LPCWSTR* pszItemIDs, DWORD* pdwMaxAge, VARIANT** ppvValues, WORD** ppwQualities,
                  FILETIME** ppftTimeStamps, HRESULT** ppErrors) PURE;
  STDMETHOD(WriteVQT)(DWORD dwCount, LPCWSTR* pszItemIDs, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) PURE;

 protected:
  ~IOPCItemIO() = default;
};
inline constexpr const IID& IID_IOPCItemIO = IOPCItemIO::kIid;
