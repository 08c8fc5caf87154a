#pragma once
// Moving one value between a client's record and SQLite, as a DBBINDING describes it.
//
// Fetching (column -> record):
//  - NULL: with a status part DBSTATUS_S_ISNULL (the value left as it is); without one the value
//    part is zeroed and nothing is reported, so a zeroed record reads as 0 / "" for NULL.
//  - numbers, dates and booleans convert from any storage class (through VariantChangeType for
//    text); booleans read as VARIANT_TRUE / VARIANT_FALSE; a value that does not fit gives
//    DBSTATUS_E_DATAOVERFLOW, one that cannot convert DBSTATUS_E_CANTCONVERTVALUE;
//  - DBTYPE_STR (UTF-8) and DBTYPE_WSTR fill at most cbMaxLen bytes with the terminator; a
//    longer text is cut at a character boundary with DBSTATUS_S_TRUNCATED; the length part
//    always holds the whole text's length in bytes, without the terminator. By reference, the
//    text is a CoTaskMemAlloc copy that the client frees;
//  - DBTYPE_VARIANT by storage class: VT_I4 (VT_I8 beyond 32 bits), VT_R8, VT_BSTR, or
//    VT_ARRAY | VT_UI1 for a blob;
//  - DBTYPE_IUNKNOWN: an ISequentialStream over the column's bytes, released by the client.
// Binding parameters (record -> statement): the same types; a status DBSTATUS_S_ISNULL binds
// NULL; a length part larger than the binding's buffer is refused (DBSTATUS_E_BADSTATUS), so no
// length from a record can reach past the client's buffer.

#include <sqlite3.h>

#include "platform/oledb/oledb.h"

namespace platform::oledb {

bool IsSupportedBindingType(DBTYPE type);
// Bytes the value part of a binding takes in the record.
size_t ValueSize(const DBBINDING& binding);

DBSTATUS FetchColumn(sqlite3_stmt* statement, int column, const DBBINDING& binding, BYTE* record);
DBSTATUS BindParameter(sqlite3_stmt* statement, int index, const DBBINDING& binding, const BYTE* record);

// The status the client set for a value; DBSTATUS_S_OK when the binding has no status part.
DBSTATUS ClientStatus(const DBBINDING& binding, const BYTE* record);

inline bool IsErrorStatus(DBSTATUS status) {
  return status != DBSTATUS_S_OK && status != DBSTATUS_S_ISNULL && status != DBSTATUS_S_TRUNCATED &&
         status != DBSTATUS_S_DEFAULT && status != DBSTATUS_S_IGNORE;
}

}  // namespace platform::oledb
