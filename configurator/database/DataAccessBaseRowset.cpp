// Reading and writing the rows of a table definition.

#include <cstring>
#include <new>

#include "configurator/database/DataAccessBase.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/ISSHelper.h"
#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/OLEDBException.h"
#include "configurator/database/OleException.h"
#include "configurator/database/SqlLiteral.h"
#include "configurator/database/StatementValues.h"
#include "configurator/database/ValueConversion.h"
#include "platform/com/objbase.h"
#include "platform/com/persist.h"
#include "platform/oledb/Command.h"
#include "platform/oledb/DynamicAccessor.h"
#include "platform/oledb/ManualAccessor.h"

namespace {

// A statement with "?" parameters and no rows.
using CParameterCommand = CCommand<CManualAccessor, CNoRowset>;

// How a long value's stream is bound.
const DBOBJECT kStreamObject{STGM_READ, IID_ISequentialStream};

}  // namespace

bool CDataAccessBase::OpenChildren(const CSession& session, const VARIANT& parent, const VARIANT& recursiveParent) {
  CloseRowset();
  return ExecuteAndFetchFirst(session, BuildSelectWhere(parent, recursiveParent, &ReadBlobCommands));
}

bool CDataAccessBase::OpenTopLevel(const CSession& session) {
  VARIANT none;
  VariantInit(&none);
  none.vt = VT_NULL;
  return OpenChildren(session, none, none);
}

bool CDataAccessBase::ExecuteAndFetchFirst(const CSession& session, const std::string& select) {
  if (GetCommand() != nullptr) CloseRowset();
  if (FAILED(OpenCommand(session, select, nullptr, DBGUID_DBSQL, true)))
    ThrowOleDbException(GetCommand(), IID_ICommand, 50013);
  OpenBlobCommands(session);
  ClearRecord();
  return MoveNext();
}

void CDataAccessBase::OpenBlobCommands(const CSession& session) {
  for (auto& command : ReadBlobCommands.commands) {
    const std::string text = "SELECT [T1].[" + command->column + "] FROM [" + ReadBlobCommands.baseTable +
                             "] AS [T1]" + ReadBlobCommands.whereText;
    if (FAILED(command->Open(session, text.c_str(), nullptr, nullptr, DBGUID_DBSQL, true)))
      ThrowOleDbException(command->m_spCommand, IID_ICommand, 50013);
  }
}

bool CDataAccessBase::MoveNext() {
  IRowset* rowset = GetRowset();
  if (rowset == nullptr) return false;
  ReleaseRowMemory();
  const HRESULT hr = FetchNext();
  if (FAILED(hr)) ThrowOleDbException(rowset, IID_IRowset, 50014);
  if (hr == DB_S_ENDOFROWSET) return false;
  for (auto& command : ReadBlobCommands.commands) {
    const HRESULT moved = command->MoveNext();
    if (FAILED(moved)) ThrowOleDbException(command->GetInterface(), IID_IRowset, 50014);
    if (moved == DB_S_ENDOFROWSET) return false;
  }
  return true;
}

void CDataAccessBase::ReleaseRowMemory() {
  ULONG count = 0;
  DAColumnDesc* columns = GetColumns(&count);
  auto* record = static_cast<BYTE*>(GetRecordBuffer());
  for (ULONG i = 0; record != nullptr && columns != nullptr && i < count; ++i) {
    const DAColumnDesc& column = columns[i];
    if (column.ColumnName.empty() || !(column.wType & DBTYPE_BYREF) || column.dwMemOwner != DBMEMOWNER_CLIENTOWNED)
      continue;
    void* pointer = nullptr;
    std::memcpy(&pointer, record + column.obValue, sizeof pointer);
    CoTaskMemFree(pointer);
    pointer = nullptr;
    std::memcpy(record + column.obValue, &pointer, sizeof pointer);
  }
  FreeRecordMemory();
  for (auto& command : ReadBlobCommands.commands) {
    command->FreeRecordMemory();
    command->m_stream = nullptr;
    command->m_length = 0;
    command->m_status = 0;
  }
  ClearRecord();
}

bool CDataAccessBase::ReadRowValues(CRowValues& values) {
  ULONG count = 0;
  DAColumnDesc* columns = GetColumns(&count);
  if (columns == nullptr || count == 0) return false;
  values.resize(count);
  auto* record = static_cast<BYTE*>(GetRecordBuffer());
  for (ULONG i = 0; i < count; ++i) {
    const DAColumnDesc& column = columns[i];
    CComVariant& value = values[i];
    value.Clear();
    DBSTATUS status = DBSTATUS_S_OK;
    if (column.dwPart & DBPART_STATUS) std::memcpy(&status, record + column.obStatus, sizeof status);
    if (column.Computed) {
      value.vt = VT_NULL;
      continue;
    }
    if (status != DBSTATUS_S_ISNULL) ColumnToVariant(record + column.obValue, column.wType, column.pObject, &value);
    ConvertColumnValue(&value, value, column);
  }
  for (auto& command : ReadBlobCommands.commands) {
    CComVariant& value = values[command->position];
    value.Clear();
    if (command->m_status != DBSTATUS_S_OK || command->m_stream == nullptr) continue;
    ColumnToVariant(&command->m_stream, DBTYPE_IUNKNOWN, &kStreamObject, &value);
  }
  if (HasComputedColumns) {
    if (IDocumentHooks* document = GetOpenDocument()) document->ComputeColumnValues(*this, values);
  }
  return true;
}

void CDataAccessBase::CloseRowset() {
  ReleaseRowMemory();
  CloseCommand();
  ReadBlobCommands.Clear();
}

long CDataAccessBase::CountRows(const CSession& session, const std::string& condition) {
  CCommand<CDynamicAccessor> command;
  const std::string text = "SELECT COUNT(*) FROM " + GetBaseTableName() + condition;
  if (FAILED(command.Open(session, text.c_str())) || command.MoveNext() != S_OK) return -1;
  std::int32_t rows = -1;
  return command.GetValue(1, &rows) ? rows : -1;
}

long CDataAccessBase::GetRecordCount(const CSession& session) { return IsClone() ? -1 : CountRows(session, ""); }

bool CDataAccessBase::IsRowGone(const CSession& session, const VARIANT& id) {
  const char* idColumn = GetIDColumn();
  CComVariant key(id);
  if (idColumn == nullptr || FAILED(VariantChangeType(&key, &key, 0, VT_I4))) return false;
  return CountRows(session, " WHERE [" + std::string(idColumn) + "] = " + FormatValue(key)) == 0;
}

bool CDataAccessBase::ReadParentIDs(const CSession& session, LONG id, CComVariant& parent,
                                    CComVariant& recursiveParent) {
  parent.Clear();
  recursiveParent.Clear();
  const char* idColumn = GetIDColumn();
  if (idColumn == nullptr) return false;
  const char* parentColumn = GetParentIDColumn();
  const char* recursiveColumn = GetRecursiveParentIDColumn();
  // A table without parent columns still answers whether the row is there.
  const std::string columns = std::string(parentColumn != nullptr ? "[" + std::string(parentColumn) + "]" : "NULL") +
                              ", " +
                              (recursiveColumn != nullptr ? "[" + std::string(recursiveColumn) + "]" : "NULL");
  CCommand<CDynamicAccessor> command;
  const std::string text = "SELECT " + columns + " FROM [" + GetBaseTableName() + "] WHERE [" + idColumn +
                           "] = " + FormatValue(CComVariant(id));
  if (FAILED(command.Open(session, text.c_str())) || command.MoveNext() != S_OK) return false;
  if (const VARIANT* value = command.GetValue(1); value != nullptr && parentColumn != nullptr) parent = *value;
  if (const VARIANT* value = command.GetValue(2); value != nullptr && recursiveColumn != nullptr)
    recursiveParent = *value;
  return true;
}

bool CDataAccessBase::SaveRow(const CSession& session, const CRowValues& oldValues, const CRowValues& newValues,
                              bool insert) {
  CStatementValues values(nullptr);
  std::vector<int> arrayColumns;
  const std::string text = insert ? ComposeInsert(oldValues, newValues, arrayColumns, values)
                                  : ComposeUpdate(oldValues, newValues, arrayColumns, values);
  DBROWCOUNT changed = -1;
  if (!text.empty()) RowStatements.Run(session, text, values.Bound(), &changed);
  // An update finds its row by ID: none changed means another program has deleted the row, and the
  // values would be lost without a word.
  if (!insert && changed == 0) ThrowOleDbException(nullptr, IID_ICommand, IDS_ROW_GONE);
  if (!arrayColumns.empty()) WriteArrayValues(session, newValues, arrayColumns);
  if (text.empty() && arrayColumns.empty() && !HasComputedColumns) return false;
  if (HasComputedColumns) {
    if (IDocumentHooks* document = GetOpenDocument())
      document->OnComputedColumnsSaved(*this, oldValues, newValues, insert);
  }
  return true;
}

void CDataAccessBase::WriteArrayValues(const CSession& session, const CRowValues& newValues,
                                       const std::vector<int>& arrayColumns) {
  int idPosition = -1;
  const char* idColumn = GetIDColumn(&idPosition);
  if (idColumn == nullptr) return;
  const std::string& table = GetBaseTableName();
  for (int position : arrayColumns) {
    const VARIANT& value = newValues[position];
    SAFEARRAY* array = value.parray;
    LONG lower = 0, upper = -1;
    if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        lower != 0 || FAILED(SafeArrayGetUBound(array, 1, &upper)))
      throw COleException(DISP_E_TYPEMISMATCH);
    CISSHelper stream;
    const size_t bytes = static_cast<size_t>(upper + 1) * SafeArrayGetElemsize(array);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) throw COleException(DISP_E_TYPEMISMATCH);
    ULONG written = 0;
    const HRESULT hr = stream.Write(data, static_cast<ULONG>(bytes), &written);
    SafeArrayUnaccessData(array);
    if (FAILED(hr)) throw std::bad_alloc();
    stream.AddRef();
    struct SStreamParameter {
      IUnknown* stream;
      DBLENGTH length;
      DBSTATUS status;
    } parameter{static_cast<ISequentialStream*>(&stream), bytes, DBSTATUS_S_OK};
    CParameterCommand command;
    command.CreateParameterAccessor(1, &parameter, sizeof parameter);
    command.AddParameterEntry(1, DBTYPE_IUNKNOWN, sizeof(IUnknown*), &parameter.stream, &parameter.length,
                              &parameter.status);
    const std::string text = "UPDATE " + table + " SET " + table + ".[" + GetColumns()[position].ColumnName +
                             "] = ? WHERE " + table + ".[" + idColumn + "] = " + FormatValue(newValues[idPosition]);
    if (FAILED(command.Open(session, text.c_str(), nullptr, nullptr, DBGUID_DBSQL, false)))
      ThrowOleDbException(command.m_spCommand, IID_ICommand, 0);
  }
}

bool CDataAccessBase::ExecuteCommand(const CSession& session, const std::string& text, DBROWCOUNT* rowsAffected) {
  const HRESULT hr = OpenCommand(session, text, rowsAffected, DBGUID_DBSQL, false);
  if (FAILED(hr)) ThrowOleDbException(GetCommand(), IID_ICommand, 0);
  if (GetCommand() != nullptr) CloseRowset();
  return hr == S_OK;
}
