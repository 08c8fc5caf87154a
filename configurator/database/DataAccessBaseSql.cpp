// The statements a table definition generates from its descriptors.

#include <map>

#include "configurator/database/DataAccessBase.h"
#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/OLEDBException.h"
#include "configurator/database/ParameterList.h"
#include "configurator/database/SqlLiteral.h"
#include "configurator/database/StatementValues.h"
#include "configurator/database/ValueConversion.h"

namespace {

std::string Column(const std::string& name) { return "[T1].[" + name + "]"; }

void Append(std::string& list, const std::string& item) {
  if (!list.empty()) list += ", ";
  list += item;
}

}  // namespace

std::string CDataAccessBase::BuildSelect(CReadBlobCmdArray* blobCommands) {
  ULONG count = 0;
  DAColumnDesc* columns = GetColumns(&count);
  if (columns == nullptr || count == 0) return std::string();
  if (blobCommands != nullptr) blobCommands->Clear();
  std::map<DBORDINAL, ULONG> byOrdinal;
  DBORDINAL highest = 0;
  for (ULONG i = 0; i < count; ++i) {
    byOrdinal.emplace(columns[i].iOrdinal, i);
    highest = std::max(highest, columns[i].iOrdinal);
  }
  std::string list;
  for (DBORDINAL ordinal = 1; ordinal <= highest; ++ordinal) {
    const auto found = byOrdinal.find(ordinal);
    if (found == byOrdinal.end()) {
      Append(list, "NULL");
      continue;
    }
    const DAColumnDesc& column = columns[found->second];
    if (column.ColumnName.empty() || column.Computed) {
      Append(list, column.wType == DBTYPE_BOOL ? "0" : "NULL");
    } else if (blobCommands != nullptr && column.Role == kRoleLongValue) {
      Append(list, "NULL");
      blobCommands->Add(column.ColumnName, static_cast<int>(found->second));
    } else {
      Append(list, Column(column.ColumnName));
    }
  }
  if (blobCommands != nullptr) blobCommands->baseTable = GetBaseTableName();
  return "SELECT " + list + " FROM " + GetBaseTableName() + " AS [T1] ";
}

std::string CDataAccessBase::BuildSelectWhere(const VARIANT& parent, const VARIANT& recursiveParent,
                                              CReadBlobCmdArray* blobCommands) {
  std::string select = BuildSelect(blobCommands);
  const char* parentColumn = GetParentIDColumn();
  const char* recursiveColumn = GetRecursiveParentIDColumn();
  std::string condition;
  if (parentColumn != nullptr && parent.vt != VT_NULL)
    condition = "(" + Column(parentColumn) + " = " + FormatValue(parent) + ")";
  if (recursiveColumn != nullptr && recursiveParent.vt != VT_NULL) {
    if (!condition.empty()) condition += " AND ";
    condition += recursiveParent.vt == VT_EMPTY
                     ? "(" + Column(recursiveColumn) + " IS NULL) "
                     : "(" + Column(recursiveColumn) + " = " + FormatValue(recursiveParent) + ")";
  }
  std::string tail = condition.empty() ? std::string() : " WHERE " + condition;
  IDocumentHooks* document = GetOpenDocument();
  const bool unsorted = document != nullptr && document->IsUnsortedLoad();
  const char* idColumn = GetIDColumn();
  if (!unsorted && idColumn != nullptr && !(parent.vt == VT_NULL && recursiveParent.vt == VT_NULL))
    tail += " ORDER BY " + Column(idColumn);
  if (blobCommands != nullptr) blobCommands->whereText = tail;
  return select + tail;
}

std::string CDataAccessBase::BuildInsert(const CRowValues& oldValues, const CRowValues& newValues,
                                         std::vector<int>& arrayColumns, ParameterList& parameters) {
  CStatementValues values(&parameters);
  return ComposeInsert(oldValues, newValues, arrayColumns, values);
}

std::string CDataAccessBase::BuildUpdate(const CRowValues& oldValues, const CRowValues& newValues,
                                         std::vector<int>& arrayColumns, ParameterList& parameters) {
  CStatementValues values(&parameters);
  return ComposeUpdate(oldValues, newValues, arrayColumns, values);
}

std::string CDataAccessBase::ComposeInsert(const CRowValues& oldValues, const CRowValues& newValues,
                                           std::vector<int>& arrayColumns, CStatementValues& carried) {
  arrayColumns.clear();
  ULONG count = 0;
  DAColumnDesc* columns = GetColumns(&count);
  std::string names, values;
  for (ULONG i = 0; columns != nullptr && i < count && i < newValues.size(); ++i) {
    const DAColumnDesc& column = columns[i];
    if (column.ColumnName.empty() || column.Computed) continue;
    const VARIANT& value = newValues[i];
    const bool changed = i >= oldValues.size() || !VariantEquals(value, oldValues[i]);
    if (!changed && !column.DefaultIsResource && value.vt != VT_EMPTY) continue;
    if (value.vt & VT_ARRAY) {
      arrayColumns.push_back(static_cast<int>(i));
      continue;
    }
    Append(names, "[" + column.ColumnName + "]");
    Append(values, carried.Mark(value, column.wType));
  }
  if (values.empty()) return std::string();
  return "INSERT INTO " + GetBaseTableName() + " (" + names + ") VALUES (" + values + ") ";
}

std::string CDataAccessBase::ComposeUpdate(const CRowValues& oldValues, const CRowValues& newValues,
                                           std::vector<int>& arrayColumns, CStatementValues& carried) {
  arrayColumns.clear();
  ULONG count = 0;
  DAColumnDesc* columns = GetColumns(&count);
  const std::string& table = GetBaseTableName();
  std::string assignments;
  for (ULONG i = 0; columns != nullptr && i < count && i < newValues.size() && i < oldValues.size(); ++i) {
    const DAColumnDesc& column = columns[i];
    if (column.ColumnName.empty() || column.Computed) continue;
    const VARIANT& value = newValues[i];
    if (VariantEquals(value, oldValues[i])) continue;
    if (value.vt & VT_ARRAY) {
      arrayColumns.push_back(static_cast<int>(i));
    } else if (CStatementValues::IsParameterValue(value) || !(oldValues[i].vt == VT_EMPTY && value.vt == VT_BSTR)) {
      const std::string mark = carried.Mark(value, column.wType);
      Append(assignments, table + ".[" + column.ColumnName + "] = " + (mark == "?" ? "? " : mark));
    }
  }
  int idPosition = -1;
  const char* idColumn = GetIDColumn(&idPosition);
  if (assignments.empty() || idColumn == nullptr) return std::string();
  return "UPDATE " + table + " SET " + assignments + " WHERE " + table + ".[" + idColumn + "] = " +
         carried.Key(oldValues[idPosition]);
}

std::string CDataAccessBase::BuildDelete(const CRowValues* values) {
  std::string text = "DELETE FROM " + GetBaseTableName();
  if (values == nullptr) return text;
  int idPosition = -1;
  const char* idColumn = GetIDColumn(&idPosition);
  if (idColumn == nullptr || idPosition >= static_cast<int>(values->size()))
    ThrowOleDbException(nullptr, GUID_NULL, 50019, {"VT_EMPTY", "VT_I4", ""});
  CComVariant id((*values)[idPosition]);
  if (FAILED(VariantChangeType(&id, &id, 0, VT_I4)))
    ThrowOleDbException(nullptr, GUID_NULL, 50019, {GetVarTypeName((*values)[idPosition].vt), "VT_I4", ""});
  return text + " WHERE ( " + idColumn + " = " + FormatValue(id) + " ) ";
}
