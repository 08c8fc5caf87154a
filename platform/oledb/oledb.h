#pragma once
// OLE DB: the interfaces, structures and codes through which both programs reach the
// configuration database. One provider exists, over SQLite 3; it answers to the provider name
// the system uses ("Microsoft.Jet.OLEDB.4.0", see ProviderLookup.h).
//
// What a database file is:
//  - an SQLite 3 database in rollback-journal mode (never WAL: read-only opens must work in a
//    folder the reader cannot write, and copies must leave no -wal/-shm files behind); files the
//    system creates carry kQuarnelApplicationId in PRAGMA application_id;
//  - one writer at a time (the configurator); readers and writers wait at most the busy time-out
//    of 5 s for one another, then the call fails with an error record.
// Column types, as the schema writes them in SQLite:
//  - integer, long and yes/no: INTEGER (yes/no holds 0 or -1 and is NOT NULL);
//  - byte: INTEGER with CHECK (c BETWEEN 0 AND 255);
//  - double and date/time: REAL; dates are OLE automation dates in local time, a default of
//    "now" is (julianday('now','localtime') - 2415018.5);
//  - text(n): TEXT COLLATE NOCASE with CHECK (length(c) <= n) (length counts characters);
//  - autonumber: INTEGER PRIMARY KEY AUTOINCREMENT (numbers are never reused);
//  - required / no zero length: NOT NULL and CHECK (c <> '');
//  - relationships: FOREIGN KEY with their cascades (sessions run PRAGMA foreign_keys=ON);
//  - index names begin with their table's name (SQLite's index names are database-wide).
// The default texts that the COLUMNS schema rowset reports ("NewPort" with its quotes, No,
// Now(), numbers) come from the table kColumnDefaultsTable (TableName, ColumnName,
// DefaultText); a column without a row there reports SQLite's own default expression.
//
// Text crosses the layer as UTF-8 (DBTYPE_STR, the "ANSI" code page) or wchar_t (DBTYPE_WSTR).
// Lengths are in bytes as OLE DB says, so a fixed text buffer must be sized for UTF-8: a column
// of 50 characters may need 201 bytes with its terminator.

#include "platform/automation/types.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

// ---- scalar types ---------------------------------------------------------------------------
using DBTYPE = WORD;
using DBKIND = DWORD;
using DBSTATUS = DWORD;
using DBPART = DWORD;
using DBMEMOWNER = DWORD;
using DBPARAMIO = DWORD;
using DBBINDFLAG = DWORD;
using DBACCESSORFLAGS = DWORD;
using DBBINDSTATUS = DWORD;
using DBPROPID = DWORD;
using DBPROPOPTIONS = DWORD;
using DBPROPSTATUS = DWORD;
using DBPROPFLAGS = DWORD;
using DBROWSTATUS = DWORD;
using DBROWOPTIONS = DWORD;
using DBCOLUMNFLAGS = DWORD;
using DBLENGTH = ULONG_PTR;
using DBBYTEOFFSET = ULONG_PTR;
using DBORDINAL = ULONG_PTR;
using DBCOUNTITEM = ULONG_PTR;
using DBROWCOUNT = LONG_PTR;
using DBROWOFFSET = LONG_PTR;
using DBREFCOUNT = ULONG;
using HACCESSOR = ULONG_PTR;
using HROW = ULONG_PTR;
using HCHAPTER = ULONG_PTR;
using ISOLEVEL = LONG;

inline constexpr HACCESSOR DB_NULL_HACCESSOR = 0;
inline constexpr HROW DB_NULL_HROW = 0;
inline constexpr HCHAPTER DB_NULL_HCHAPTER = 0;

enum : DBTYPE {
  DBTYPE_EMPTY = 0, DBTYPE_NULL = 1, DBTYPE_I2 = 2, DBTYPE_I4 = 3, DBTYPE_R4 = 4, DBTYPE_R8 = 5,
  DBTYPE_CY = 6, DBTYPE_DATE = 7, DBTYPE_BSTR = 8, DBTYPE_IDISPATCH = 9, DBTYPE_ERROR = 10,
  DBTYPE_BOOL = 11, DBTYPE_VARIANT = 12, DBTYPE_IUNKNOWN = 13, DBTYPE_DECIMAL = 14, DBTYPE_I1 = 16,
  DBTYPE_UI1 = 17, DBTYPE_UI2 = 18, DBTYPE_UI4 = 19, DBTYPE_I8 = 20, DBTYPE_UI8 = 21,
  DBTYPE_GUID = 72, DBTYPE_BYTES = 128, DBTYPE_STR = 129, DBTYPE_WSTR = 130,
  DBTYPE_VECTOR = 0x1000, DBTYPE_ARRAY = 0x2000, DBTYPE_BYREF = 0x4000,
};

enum : DBSTATUS {
  DBSTATUS_S_OK = 0, DBSTATUS_E_BADACCESSOR = 1, DBSTATUS_E_CANTCONVERTVALUE = 2, DBSTATUS_S_ISNULL = 3,
  DBSTATUS_S_TRUNCATED = 4, DBSTATUS_E_SIGNMISMATCH = 5, DBSTATUS_E_DATAOVERFLOW = 6,
  DBSTATUS_E_CANTCREATE = 7, DBSTATUS_E_UNAVAILABLE = 8, DBSTATUS_E_PERMISSIONDENIED = 9,
  DBSTATUS_E_INTEGRITYVIOLATION = 10, DBSTATUS_E_SCHEMAVIOLATION = 11, DBSTATUS_E_BADSTATUS = 12,
  DBSTATUS_S_DEFAULT = 13, DBSTATUS_S_IGNORE = 15,
};

enum : DBPART { DBPART_INVALID = 0, DBPART_VALUE = 1, DBPART_LENGTH = 2, DBPART_STATUS = 4 };
enum : DBMEMOWNER { DBMEMOWNER_CLIENTOWNED = 0, DBMEMOWNER_PROVIDEROWNED = 1 };
enum : DBPARAMIO { DBPARAMIO_NOTPARAM = 0, DBPARAMIO_INPUT = 1, DBPARAMIO_OUTPUT = 2 };
enum : DBACCESSORFLAGS {
  DBACCESSOR_INVALID = 0, DBACCESSOR_PASSBYREF = 1, DBACCESSOR_ROWDATA = 2, DBACCESSOR_PARAMETERDATA = 4,
  DBACCESSOR_OPTIMIZED = 8,
};
enum : DBBINDSTATUS {
  DBBINDSTATUS_OK = 0, DBBINDSTATUS_BADORDINAL = 1, DBBINDSTATUS_UNSUPPORTEDCONVERSION = 2,
  DBBINDSTATUS_BADBINDINFO = 3, DBBINDSTATUS_BADSTORAGEFLAGS = 4, DBBINDSTATUS_NOINTERFACE = 5,
};
enum : DBROWSTATUS { DBROWSTATUS_S_OK = 0, DBROWSTATUS_E_INVALID = 4 };
enum : DBCOLUMNFLAGS {
  DBCOLUMNFLAGS_ISFIXEDLENGTH = 0x10, DBCOLUMNFLAGS_ISNULLABLE = 0x20, DBCOLUMNFLAGS_MAYBENULL = 0x40,
  DBCOLUMNFLAGS_WRITE = 0x4, DBCOLUMNFLAGS_ISLONG = 0x80,
};

// Open modes (DBPROP_INIT_MODE). The share bits are accepted; SQLite's own locking decides.
enum : LONG {
  DB_MODE_READ = 1, DB_MODE_WRITE = 2, DB_MODE_READWRITE = 3, DB_MODE_SHARE_DENY_READ = 4,
  DB_MODE_SHARE_DENY_WRITE = 8, DB_MODE_SHARE_EXCLUSIVE = 12, DB_MODE_SHARE_DENY_NONE = 16,
};
enum : SHORT { DBPROMPT_PROMPT = 1, DBPROMPT_COMPLETE = 2, DBPROMPT_COMPLETEREQUIRED = 3, DBPROMPT_NOPROMPT = 4 };

// ---- result codes (DB_S_ENDOFROWSET, DB_S_ERRORSOCCURRED, DB_E_ERRORSOCCURRED and DB_E_NOTABLE
// are in platform/kernel/winerror.h) ----------------------------------------------------------
inline constexpr HRESULT DB_E_BADACCESSORHANDLE = MakeHResult(0x80040E00);
inline constexpr HRESULT DB_E_READONLYACCESSOR = MakeHResult(0x80040E02);
inline constexpr HRESULT DB_E_BADROWHANDLE = MakeHResult(0x80040E04);
inline constexpr HRESULT DB_E_OBJECTOPEN = MakeHResult(0x80040E05);
inline constexpr HRESULT DB_E_CANTCONVERTVALUE = MakeHResult(0x80040E07);
inline constexpr HRESULT DB_E_BADBINDINFO = MakeHResult(0x80040E08);
inline constexpr HRESULT DB_SEC_E_PERMISSIONDENIED = MakeHResult(0x80040E09);
inline constexpr HRESULT DB_E_NOCOMMAND = MakeHResult(0x80040E0C);
inline constexpr HRESULT DB_E_PARAMNOTOPTIONAL = MakeHResult(0x80040E10);
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = MakeHResult(0x80040E14);
inline constexpr HRESULT DB_E_DIALECTNOTSUPPORTED = MakeHResult(0x80040E16);
inline constexpr HRESULT DB_E_NOAGGREGATION = MakeHResult(0x80040E22);
inline constexpr HRESULT DB_E_BADRECORDNUM = MakeHResult(0x80040E29);
inline constexpr HRESULT DB_E_CANTFETCHBACKWARDS = MakeHResult(0x80040E24);
inline constexpr HRESULT DB_E_ROWSNOTRELEASED = MakeHResult(0x80040E25);
inline constexpr HRESULT DB_E_INTEGRITYVIOLATION = MakeHResult(0x80040E2F);
inline constexpr HRESULT DB_E_BADACCESSORFLAGS = MakeHResult(0x80040E46);
inline constexpr HRESULT DB_E_ALREADYINITIALIZED = MakeHResult(0x80040E52);
inline constexpr HRESULT DB_E_NOTSUPPORTED = MakeHResult(0x80040E53);
inline constexpr HRESULT DB_E_BADORDINAL = MakeHResult(0x80040E55);
inline constexpr HRESULT XACT_E_ISOLATIONLEVEL = MakeHResult(0x8004D008);
inline constexpr HRESULT XACT_E_NOTRANSACTION = MakeHResult(0x8004D00E);
inline constexpr HRESULT XACT_E_XTIONEXISTS = MakeHResult(0x8004D013);

// ---- identifiers ----------------------------------------------------------------------------
inline constexpr GUID DBGUID_DEFAULT = {0xC8B521FB, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr GUID DBGUID_DBSQL = {0xC8B522D7, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// Our own dialect: one statement that must not change the database (sqlite3_stmt_readonly),
// for evaluating texts read from a database file.
inline constexpr GUID DBGUID_READONLYSQL = {0x6B0E4C51, 0x2F7A, 0x4E8D, {0x9A, 0x31, 0x5C, 0x27, 0xD4, 0x60, 0x1B, 0x8E}};
inline constexpr GUID DBPROPSET_DBINIT = {0xC8B522BC, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr GUID DBPROPSET_DATASOURCEINFO = {0xC8B522BB, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr GUID DBPROPSET_ROWSET = {0xC8B522BE, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr GUID DBSCHEMA_COLUMNS = {0xC8B52214, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

enum : DBPROPID {
  DBPROP_AUTH_PASSWORD = 0x09, DBPROP_AUTH_USERID = 0x0C, DBPROP_INIT_DATASOURCE = 0x3B,
  DBPROP_INIT_HWND = 0x3C, DBPROP_INIT_MODE = 0x3F, DBPROP_INIT_PROMPT = 0x40,
  DBPROP_INIT_PROVIDERSTRING = 0xA0, DBPROP_INIT_LCID = 0xBA, DBPROP_INIT_OLEDBSERVICES = 0xF8,
  DBPROP_PROVIDERNAME = 0x60, DBPROP_PROVIDERVER = 0x65, DBPROP_PROVIDERFRIENDLYNAME = 0x235,
  DBPROP_UPDATABILITY = 0x71, DBPROP_IRowsetChange = 0x7B,
};
enum : LONG { DBPROPVAL_UP_CHANGE = 1, DBPROPVAL_UP_DELETE = 2, DBPROPVAL_UP_INSERT = 4 };
enum : DBPROPOPTIONS { DBPROPOPTIONS_REQUIRED = 0, DBPROPOPTIONS_OPTIONAL = 1 };
enum : DBPROPSTATUS {
  DBPROPSTATUS_OK = 0, DBPROPSTATUS_NOTSUPPORTED = 1, DBPROPSTATUS_BADVALUE = 2, DBPROPSTATUS_BADOPTION = 3,
  DBPROPSTATUS_NOTSETTABLE = 6, DBPROPSTATUS_NOTSET = 7,
};
enum : DBPROPFLAGS {
  DBPROPFLAGS_NOTSUPPORTED = 0, DBPROPFLAGS_DATASOURCEINFO = 0x8, DBPROPFLAGS_DBINIT = 0x10,
  DBPROPFLAGS_ROWSET = 0x40, DBPROPFLAGS_READ = 0x200, DBPROPFLAGS_WRITE = 0x400,
};

enum : ISOLEVEL {
  ISOLATIONLEVEL_UNSPECIFIED = -1, ISOLATIONLEVEL_READUNCOMMITTED = 0x100, ISOLATIONLEVEL_READCOMMITTED = 0x1000,
  ISOLATIONLEVEL_REPEATABLEREAD = 0x10000, ISOLATIONLEVEL_SERIALIZABLE = 0x100000,
};
enum : DWORD { XACTTC_NONE = 0, XACTTC_SYNC_PHASEONE = 1, XACTTC_SYNC_PHASETWO = 2, XACTTC_SYNC = 2, XACTTC_ASYNC = 4 };

// ---- structures -----------------------------------------------------------------------------
struct DBOBJECT {
  DWORD dwFlags;  // STGM_* of the object the column is bound as
  IID iid;
};

struct DBBINDEXT;
struct DBBINDING {
  DBORDINAL iOrdinal;
  DBBYTEOFFSET obValue;
  DBBYTEOFFSET obLength;
  DBBYTEOFFSET obStatus;
  ITypeInfo* pTypeInfo;
  DBOBJECT* pObject;
  DBBINDEXT* pBindExt;
  DBPART dwPart;
  DBMEMOWNER dwMemOwner;
  DBPARAMIO eParamIO;
  DBLENGTH cbMaxLen;
  DWORD dwFlags;
  DBTYPE wType;
  BYTE bPrecision;
  BYTE bScale;
};

struct DBPARAMS {
  void* pData;
  DBCOUNTITEM cParamSets;
  HACCESSOR hAccessor;
};

enum : DBKIND { DBKIND_GUID_NAME = 0, DBKIND_GUID_PROPID = 1, DBKIND_NAME = 2 };
struct DBID {
  GUID uGuid;
  DBKIND eKind;
  union {
    LPOLESTR pwszName;
    ULONG ulPropid;
  } uName;
};

struct DBPROP {
  DBPROPID dwPropertyID;
  DBPROPOPTIONS dwOptions;
  DBPROPSTATUS dwStatus;
  DBID colid;
  VARIANT vValue;
};
struct DBPROPSET {
  DBPROP* rgProperties;
  ULONG cProperties;
  GUID guidPropertySet;
};
struct DBPROPIDSET {
  DBPROPID* rgPropertyIDs;
  ULONG cPropertyIDs;
  GUID guidPropertySet;
};
struct DBPROPINFO {
  LPOLESTR pwszDescription;
  DBPROPID dwPropertyID;
  DBPROPFLAGS dwFlags;
  VARTYPE vtType;
  VARIANT vValues;
};
struct DBPROPINFOSET {
  DBPROPINFO* rgPropertyInfos;
  ULONG cPropertyInfos;
  GUID guidPropertySet;
};

struct DBCOLUMNINFO {
  LPOLESTR pwszName;
  ITypeInfo* pTypeInfo;
  DBORDINAL iOrdinal;
  DBCOLUMNFLAGS dwFlags;
  DBLENGTH ulColumnSize;
  DBTYPE wType;
  BYTE bPrecision;
  BYTE bScale;
  DBID columnid;
};

struct BOID {
  BYTE rgb[16];
};
struct XACTTRANSINFO {
  BOID uow;
  ISOLEVEL isoLevel;
  ULONG isoFlags;
  DWORD grfTCSupported;
  DWORD grfRMSupported;
  DWORD grfTCSupportedRetaining;
  DWORD grfRMSupportedRetaining;
};

struct ERRORINFO {
  HRESULT hrError;
  DWORD dwMinor;  // SQLite's extended result code
  CLSID clsid;
  IID iid;
  LONG dispid;
};

// ---- interfaces -----------------------------------------------------------------------------
#define QUARNEL_OLEDB_IID(l) QUARNEL_INTERFACE_ID(l, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D)

struct IDBInitialize : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A8B);
  STDMETHOD(Initialize)() PURE;
  STDMETHOD(Uninitialize)() PURE;  // DB_E_OBJECTOPEN while a session lives

 protected:
  ~IDBInitialize() = default;
};

struct IDBProperties : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A8A);
  // Results are task memory (the arrays, descriptions and VARIANTs), freed by the caller.
  STDMETHOD(GetProperties)(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                           DBPROPSET** prgPropertySets) PURE;
  STDMETHOD(GetPropertyInfo)(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertyInfoSets,
                             DBPROPINFOSET** prgPropertyInfoSets, OLECHAR** ppDescBuffer) PURE;
  STDMETHOD(SetProperties)(ULONG cPropertySets, DBPROPSET rgPropertySets[]) PURE;

 protected:
  ~IDBProperties() = default;
};

struct IDBCreateSession : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A5D);
  STDMETHOD(CreateSession)(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) PURE;

 protected:
  ~IDBCreateSession() = default;
};

struct IOpenRowset : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A69);
  STDMETHOD(OpenRowset)(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid, ULONG cPropertySets,
                        DBPROPSET rgPropertySets[], IUnknown** ppRowset) PURE;

 protected:
  ~IOpenRowset() = default;
};

struct IDBCreateCommand : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A1D);
  STDMETHOD(CreateCommand)(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand) PURE;

 protected:
  ~IDBCreateCommand() = default;
};

struct ICommand : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A63);
  STDMETHOD(Cancel)() PURE;
  // riid IID_NULL asks for no rowset; a statement without rows answers a null rowset.
  STDMETHOD(Execute)(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                     IUnknown** ppRowset) PURE;
  STDMETHOD(GetDBSession)(REFIID riid, IUnknown** ppSession) PURE;

 protected:
  ~ICommand() = default;
};

struct ICommandText : ICommand {
  QUARNEL_OLEDB_IID(0x0C733A27);
  STDMETHOD(GetCommandText)(GUID* pguidDialect, LPOLESTR* ppwszCommand) PURE;
  STDMETHOD(SetCommandText)(REFGUID rguidDialect, LPCOLESTR pwszCommand) PURE;

 protected:
  ~ICommandText() = default;
};

struct IAccessor : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A8C);
  STDMETHOD(AddRefAccessor)(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) PURE;
  STDMETHOD(CreateAccessor)(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings, const DBBINDING rgBindings[],
                            DBLENGTH cbRowSize, HACCESSOR* phAccessor, DBBINDSTATUS rgStatus[]) PURE;
  STDMETHOD(GetBindings)(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                         DBBINDING** prgBindings) PURE;
  STDMETHOD(ReleaseAccessor)(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) PURE;

 protected:
  ~IAccessor() = default;
};

struct IRowset : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A7C);
  STDMETHOD(AddRefRows)(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                        DBROWSTATUS rgRowStatus[]) PURE;
  STDMETHOD(GetData)(HROW hRow, HACCESSOR hAccessor, void* pData) PURE;
  STDMETHOD(GetNextRows)(HCHAPTER hReserved, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows, DBCOUNTITEM* pcRowsObtained,
                         HROW** prghRows) PURE;
  STDMETHOD(ReleaseRows)(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS rgRowOptions[],
                         DBREFCOUNT rgRefCounts[], DBROWSTATUS rgRowStatus[]) PURE;
  STDMETHOD(RestartPosition)(HCHAPTER hReserved) PURE;

 protected:
  ~IRowset() = default;
};

struct IRowsetChange : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A05);
  STDMETHOD(DeleteRows)(HCHAPTER hReserved, DBCOUNTITEM cRows, const HROW rghRows[], DBROWSTATUS rgRowStatus[]) PURE;
  STDMETHOD(SetData)(HROW hRow, HACCESSOR hAccessor, void* pData) PURE;
  STDMETHOD(InsertRow)(HCHAPTER hReserved, HACCESSOR hAccessor, void* pData, HROW* phRow) PURE;

 protected:
  ~IRowsetChange() = default;
};

struct IColumnsInfo : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A11);
  // The names point into *ppStringsBuffer; both arrays are task memory.
  STDMETHOD(GetColumnInfo)(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) PURE;
  STDMETHOD(MapColumnIDs)(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) PURE;

 protected:
  ~IColumnsInfo() = default;
};

struct IDBSchemaRowset : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A7B);
  STDMETHOD(GetRowset)(IUnknown* pUnkOuter, REFGUID rguidSchema, ULONG cRestrictions, const VARIANT rgRestrictions[],
                       REFIID riid, ULONG cPropertySets, DBPROPSET rgPropertySets[], IUnknown** ppRowset) PURE;
  STDMETHOD(GetSchemas)(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport) PURE;

 protected:
  ~IDBSchemaRowset() = default;
};

struct ITransaction : IUnknown {
  QUARNEL_INTERFACE_ID(0x0FB15084, 0xAF41, 0x11CE, 0xBD, 0x2B, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20);
  STDMETHOD(Commit)(BOOL fRetaining, DWORD grfTC, DWORD grfRM) PURE;
  STDMETHOD(Abort)(BOID* pboidReason, BOOL fRetaining, BOOL fAsync) PURE;
  STDMETHOD(GetTransactionInfo)(XACTTRANSINFO* pinfo) PURE;  // XACT_E_NOTRANSACTION outside one

 protected:
  ~ITransaction() = default;
};

struct ITransactionOptions;
struct ITransactionLocal : ITransaction {
  QUARNEL_OLEDB_IID(0x0C733A5F);
  STDMETHOD(GetOptionsObject)(ITransactionOptions** ppOptions) PURE;
  STDMETHOD(StartTransaction)(ISOLEVEL isoLevel, ULONG isoFlags, ITransactionOptions* pOtherOptions,
                              ULONG* pulTransactionLevel) PURE;

 protected:
  ~ITransactionLocal() = default;
};

struct ISequentialStream : IUnknown {
  QUARNEL_INTERFACE_ID(0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;

 protected:
  ~ISequentialStream() = default;
};

struct IErrorInfo : IUnknown {
  QUARNEL_INTERFACE_ID(0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
  STDMETHOD(GetGUID)(GUID* pGUID) PURE;
  STDMETHOD(GetSource)(BSTR* pBstrSource) PURE;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) PURE;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) PURE;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) PURE;

 protected:
  ~IErrorInfo() = default;
};

struct IErrorRecords : IUnknown {
  QUARNEL_OLEDB_IID(0x0C733A67);
  // Record 0 is the most recent one.
  STDMETHOD(AddErrorRecord)(ERRORINFO* pErrorInfo, DWORD dwLookupID, DISPPARAMS* pDispParams,
                            IUnknown* punkCustomError, DWORD dwDynamicErrorID) PURE;
  STDMETHOD(GetBasicErrorInfo)(ULONG ulRecordNum, ERRORINFO* pErrorInfo) PURE;
  STDMETHOD(GetCustomErrorObject)(ULONG ulRecordNum, REFIID riid, IUnknown** ppObject) PURE;
  STDMETHOD(GetErrorInfo)(ULONG ulRecordNum, LCID lcid, IErrorInfo** ppErrorInfo) PURE;
  STDMETHOD(GetErrorParameters)(ULONG ulRecordNum, DISPPARAMS* pdispparams) PURE;
  STDMETHOD(GetRecordCount)(ULONG* pcRecords) PURE;

 protected:
  ~IErrorRecords() = default;
};

#undef QUARNEL_OLEDB_IID

inline constexpr const IID& IID_IDBInitialize = IDBInitialize::kIid;
inline constexpr const IID& IID_IDBProperties = IDBProperties::kIid;
inline constexpr const IID& IID_IDBCreateSession = IDBCreateSession::kIid;
inline constexpr const IID& IID_IOpenRowset = IOpenRowset::kIid;
inline constexpr const IID& IID_IDBCreateCommand = IDBCreateCommand::kIid;
inline constexpr const IID& IID_ICommand = ICommand::kIid;
inline constexpr const IID& IID_ICommandText = ICommandText::kIid;
inline constexpr const IID& IID_IAccessor = IAccessor::kIid;
inline constexpr const IID& IID_IRowset = IRowset::kIid;
inline constexpr const IID& IID_IRowsetChange = IRowsetChange::kIid;
inline constexpr const IID& IID_IColumnsInfo = IColumnsInfo::kIid;
inline constexpr const IID& IID_IDBSchemaRowset = IDBSchemaRowset::kIid;
inline constexpr const IID& IID_ITransaction = ITransaction::kIid;
inline constexpr const IID& IID_ITransactionLocal = ITransactionLocal::kIid;
inline constexpr const IID& IID_ISequentialStream = ISequentialStream::kIid;
inline constexpr const IID& IID_IErrorInfo = IErrorInfo::kIid;
inline constexpr const IID& IID_IErrorRecords = IErrorRecords::kIid;

// The thread's error object: SetErrorInfo replaces it (null clears it); GetErrorInfo hands it
// over and clears it, answering S_FALSE and null when there is none.
HRESULT SetErrorInfo(DWORD dwReserved, IErrorInfo* perrinfo);
HRESULT GetErrorInfo(DWORD dwReserved, IErrorInfo** pperrinfo);

namespace platform::oledb {

// PRAGMA application_id of every database file the system creates ("QRNL").
inline constexpr LONG kQuarnelApplicationId = 0x51524E4C;
// The table of default texts that the COLUMNS schema rowset reports.
inline constexpr const char* kColumnDefaultsTable = "QuarnelColumnDefaults";
// How long a statement waits for another connection's lock before it fails.
inline constexpr int kBusyTimeoutMs = 5000;
// The wait of every connection of the process: kBusyTimeoutMs unless changed, as tests do that
// hold a lock on purpose and need not wait the full time for the failure they look at.
int GetBusyTimeoutMs();
void SetBusyTimeoutMs(int milliseconds);

}  // namespace platform::oledb
