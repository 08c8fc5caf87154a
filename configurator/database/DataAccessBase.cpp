/*
 * Holds the description of one table: its columns, its place in the table tree and the outcome of
 * comparing it with the database. GetColumns builds the column list on first use by calling
 * GetColumnInfo twice, and the searches by name or role go through it. The structure check then
 * marks which of these columns the database has. A copy made by CopyDefinition remembers the table
 * it came from, takes the check's result from there and shares its up-to-date flag, so that table
 * must outlive its copies. A finished check is repeated only after ResetStructureCheck.
 */
#include "configurator/database/DataAccessBase.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/OLEDBException.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Restrictions.h"

namespace {

constexpr char kResourceMarker[] = "%RESOURCE_ID%=";

bool EqualNoCase(const std::string& left, const char* right) { return strcasecmp(left.c_str(), right) == 0; }

}  // namespace

// The derived part is already gone here, so a derived class's own CloseRowset cannot be reached
// from this call.
CDataAccessBase::~CDataAccessBase() { CloseRowset(); }

HRESULT CDataAccessBase::GetParamInfo(ULONG* count, DBBINDING*) {
  if (count != nullptr) *count = 0;
  return E_FAIL;
}

// The case without a command: nothing is executed, and the caller sees success with zero rows
// affected.
HRESULT CDataAccessBase::OpenCommand(const CSession&, const std::string&, DBROWCOUNT* rowsAffected, const GUID&,
                                     bool) {
  if (rowsAffected != nullptr) *rowsAffected = 0;
  return S_OK;
}

void CDataAccessBase::Define(const std::string& tableName, const std::string& parentTableName, int kind, int rootFlag,
                             int itemFlag) {
  TableName = tableName;
  ParentTableName = parentTableName;
  Kind = kind;
  RootFlag = rootFlag;
  ItemFlag = itemFlag;
}

// Serves both calls that GetColumns makes: with null columns it only reports the number of
// bindings, with an array it fills them in. The array must have room for every binding.
HRESULT CDataAccessBase::ApplyFieldMap(ULONG* count, DAColumnDesc* columns, const std::vector<DBBINDING>& bindings,
                                       const std::vector<SFieldMapEntry>& map) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<ULONG>(bindings.size());
  if (columns == nullptr) return S_OK;
  // The bindings go in before the map, because SetColumnInfo finds its column by the binding's
  // obValue.
  for (size_t i = 0; i < bindings.size(); ++i) columns[i].SetBinding(bindings[i]);
  for (size_t i = 0; i < map.size(); ++i) {
    // List orders start at 1 and follow the map, not the bindings. An entry whose offset matches
    // no binding ends the work with S_FALSE, and later entries are not applied.
    if (!SetColumnInfo(map[i], static_cast<int>(i) + 1, columns, *count)) return S_FALSE;
  }
  return S_OK;
}

bool CDataAccessBase::SetColumnInfo(const SFieldMapEntry& entry, int listOrder, DAColumnDesc* columns, ULONG count) {
  for (ULONG i = 0; i < count; ++i) {
    DAColumnDesc& column = columns[i];
    if (column.obValue != entry.offset) continue;
    column.ColumnName = entry.name;
    column.HeaderStringId = entry.headerStringId;
    column.LookupTable = entry.lookupTable != nullptr ? entry.lookupTable : "";
    column.Visible = entry.visible;
    column.Role = entry.role;
    column.ListOrder = listOrder;
    column.ListWidth = entry.listWidth;
    column.ListFormat = entry.listFormat;
    column.RecursionDepth = entry.recursionDepth;
    column.Computed = entry.computed;
    if (entry.computed) HasComputedColumns = true;
    return true;
  }
  return false;
}

DAColumnDesc* CDataAccessBase::GetColumns(ULONG* count) {
  if (count != nullptr) *count = 0;
  // ColumnsBuilt is set only after both calls succeed, so a failed build gives null now and is
  // tried again next time.
  if (!ColumnsBuilt) {
    ULONG wanted = 0;
    if (FAILED(GetColumnInfo(&wanted, nullptr))) return nullptr;
    Columns.assign(wanted, DAColumnDesc());
    if (FAILED(GetColumnInfo(&wanted, Columns.data()))) return nullptr;
    ColumnsBuilt = true;
    ListColumnIndex.assign(Columns.size(), 0);
    for (size_t i = 0; i < Columns.size(); ++i) {
      const DAColumnDesc& column = Columns[i];
      if (column.ColumnName.empty() || column.HeaderStringId == -1 || column.ListOrder < 0) continue;
      // Slots hold the column's position plus one, leaving 0 for "no column". Orders counted from
      // 1 can exceed the initial size: with four columns all mapped, order 4 needs a fifth slot,
      // and a column at position 2 is stored there as 3.
      if (static_cast<size_t>(column.ListOrder) >= ListColumnIndex.size()) ListColumnIndex.resize(column.ListOrder + 1, 0);
      ListColumnIndex[column.ListOrder] = static_cast<unsigned>(i) + 1;
    }
  }
  if (count != nullptr) *count = static_cast<ULONG>(Columns.size());
  return ColumnsBuilt ? Columns.data() : nullptr;
}

ULONG CDataAccessBase::GetColumnCount() {
  ULONG count = 0;
  GetColumns(&count);
  return count;
}

const DAColumnDesc* CDataAccessBase::FindColumn(const std::string& name, int* position) {
  ULONG count = 0;
  DAColumnDesc* columns = GetColumns(&count);
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    // Names of another length cannot be equal: most are passed over without comparing them.
    const std::string& candidate = columns[i].ColumnName;
    if (candidate.size() == name.size() && !name.empty() && EqualNoCase(candidate, name.c_str())) {
      if (position != nullptr) *position = static_cast<int>(i);
      return &columns[i];
    }
  }
  return nullptr;
}

namespace {

// The first column with the role wins, and position is left alone when there is none. The returned
// text belongs to the table's column list, so it must not be kept across a call that replaces
// Columns, such as CheckColumns on a copy.
const char* ColumnOfRole(CDataAccessBase& table, int role, int* position) {
  ULONG count = 0;
  DAColumnDesc* columns = table.GetColumns(&count);
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    if (columns[i].Role == role) {
      if (position != nullptr) *position = static_cast<int>(i);
      return columns[i].ColumnName.c_str();
    }
  }
  return nullptr;
}

}  // namespace

const char* CDataAccessBase::GetIDColumn(int* position) { return ColumnOfRole(*this, kRoleID, position); }

const char* CDataAccessBase::GetParentIDColumn(int* position) { return ColumnOfRole(*this, kRoleParentID, position); }

const char* CDataAccessBase::GetRecursiveParentIDColumn(int* position) {
  return ColumnOfRole(*this, kRoleRecursiveParentID, position);
}

const char* CDataAccessBase::GetSequenceColumn(int* position) {
  if (!SequenceLookedUp) {
    // Set before the search, so a table without a sequence column is also searched only once. The
    // name is kept in a string of its own and so survives a replacement of Columns.
    SequenceLookedUp = true;
    int found = -1;
    if (const char* name = ColumnOfRole(*this, kRoleSequence, &found)) {
      SequencePosition = found;
      SequenceName = name;
    }
  }
  if (position != nullptr) *position = SequencePosition;
  return SequencePosition >= 0 ? SequenceName.c_str() : nullptr;
}

const std::string& CDataAccessBase::GetBaseTableName() const {
  return CloneOrigin != nullptr ? CloneOrigin->TableName : TableName;
}

int CDataAccessBase::GetRecursionDepth() {
  ULONG count = 0;
  DAColumnDesc* columns = GetColumns(&count);
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    if (columns[i].Role == kRoleRecursiveParentID) return columns[i].RecursionDepth;
  }
  return 0;
}

// The table's own depth wins if it is not zero; otherwise the nearest ancestor with one decides.
// With 0 here, 0 in the parent and 3 in the grandparent the result is 3. A node without a
// definition ends the climb.
int CDataAccessBase::GetPathRecursionDepth() {
  if (const int own = GetRecursionDepth()) return own;
  for (CDABLeaf* node = FindTableLeaf(ParentTableName); node != nullptr; node = node->Parent()) {
    if (node->Definition() == nullptr) break;
    if (const int depth = node->Definition()->GetRecursionDepth()) return depth;
  }
  return 0;
}

bool CDataAccessBase::IsUpToDate() const { return CloneOrigin != nullptr ? CloneOrigin->UpToDate : UpToDate; }

void CDataAccessBase::SetUpToDate(bool upToDate) {
  if (CloneOrigin != nullptr) {
    CloneOrigin->UpToDate = upToDate;
  } else {
    UpToDate = upToDate;
  }
}

void CDataAccessBase::CopyDefinition(CDataAccessBase& source) {
  // GetColumns comes first because it builds the source's columns and ListColumnIndex if need be.
  // If that fails, the copy gets an empty list and ColumnsBuilt false, so it will try to build its
  // own.
  ULONG count = 0;
  const DAColumnDesc* columns = source.GetColumns(&count);
  Columns.assign(columns, columns + count);
  ColumnsBuilt = columns != nullptr;
  ListColumnIndex = source.ListColumnIndex;
  ColumnsChecked = source.ColumnsChecked;
  TableMissing = source.TableMissing;
  Kind = source.Kind;
  ObjectTypeId = source.ObjectTypeId;
  TableName = source.TableName;
  ParentTableName = source.ParentTableName;
  AccessorClassName = source.AccessorClassName;
  TableNumber = source.TableNumber;
  ImageIndex = source.ImageIndex;
  SelectedImageIndex = source.SelectedImageIndex;
  RootFlag = source.RootFlag;
  ItemFlag = source.ItemFlag;
  FormViewClass = source.FormViewClass;
  // A copy of a copy points at the first table, so one step from any copy reaches the shared
  // state.
  CloneOrigin = source.CloneOrigin != nullptr ? source.CloneOrigin : &source;
  HasComputedColumns = source.HasComputedColumns;
}

// False with an empty list means that the columns could not be built or the table is missing;
// otherwise the list names the absent columns. Computed columns are not expected in the database.
// A copy passes once its columns are checked, and gaps are listed only for its origin.
bool CDataAccessBase::CheckTableStructure(const CSession& session, std::vector<std::string>& missing) {
  if (Kind == kKindRoot) return true;
  missing.clear();
  if (!CheckColumns(session)) return false;
  if (CloneOrigin != nullptr) return true;
  if (TableMissing) return false;
  for (const DAColumnDesc& column : Columns) {
    if (!column.ColumnName.empty() && !column.Computed && !column.ExistsInDb) missing.push_back(column.ColumnName);
  }
  return missing.empty();
}

bool CDataAccessBase::CheckColumns(const CSession& session) {
  if (ColumnsChecked) return true;
  if (CloneOrigin == nullptr) return ReadColumnInformation(session);
  if (!CloneOrigin->CheckColumns(session)) return false;
  // The origin is read from the database at most once per check, and its copies take over the
  // result, replacing their whole column list.
  Columns = CloneOrigin->Columns;
  ColumnsChecked = CloneOrigin->ColumnsChecked;
  TableMissing = CloneOrigin->TableMissing;
  return true;
}

bool CDataAccessBase::ReadColumnInformation(const CSession& session) {
  if (GetColumns() == nullptr) return false;
  for (DAColumnDesc& column : Columns) column.ExistsInDb = FALSE;
  CColumns schema;
  const std::wstring table = platform::text::ToWide(TableName);
  if (FAILED(schema.Open(session, nullptr, nullptr, table.c_str())))
    ThrowOleDbException(session.m_spOpenRowset, IID_IDBSchemaRowset, 50005);
  size_t rows = 0;
  HRESULT hr = S_OK;
  while ((hr = schema.MoveNext()) == S_OK) {
    // Rows for columns unknown to this definition count too, since even one proves that the table
    // exists.
    ++rows;
    int position = -1;
    if (FindColumn(platform::text::ToUtf8(schema.m_szColumnName), &position) == nullptr) continue;
    DAColumnDesc& column = Columns[position];
    column.HasDefault = schema.m_bColumnHasDefault != 0;
    column.Nullable = schema.m_bIsNullable != 0;
    column.DefaultText =
        schema.m_ColumnDefaultStatus == DBSTATUS_S_OK ? platform::text::ToUtf8(schema.m_szColumnDefault) : "";
    column.DefaultIsResource = column.DefaultText.find(kResourceMarker) != std::string::npos;
    column.ExistsInDb = TRUE;
    // Removes nested outer parentheses one pair at a time: "((0))" becomes "(0)", then "0". The
    // size test also stops the loop at an empty text before front() is called.
    while (column.DefaultText.size() >= 2 && column.DefaultText.front() == '(' && column.DefaultText.back() == ')')
      column.DefaultText = column.DefaultText.substr(1, column.DefaultText.size() - 2);
  }
  // The loop also ends on an error, which must not pass for the end of the rows. The throw leaves
  // ColumnsChecked false, so the next check reads again.
  if (FAILED(hr)) ThrowOleDbException(schema.GetInterface(), IID_IRowset, 50005);
  IDocumentHooks* document = GetOpenDocument();
  for (DAColumnDesc& column : Columns) {
    if (!HasComputedColumns || !column.Computed || document == nullptr) continue;
    std::string text;
    bool nullable = false;
    // For computed columns the open document supplies the default and nullability, overriding what
    // the schema rows gave; without a document they stay as they are.
    if (document->GetComputedColumnDefault(*this, column.ColumnName, text, nullable)) {
      column.HasDefault = TRUE;
      column.DefaultText = text;
      column.Nullable = nullable;
    }
  }
  TableMissing = rows == 0;
  ColumnsChecked = true;
  return true;
}

// Keeps the built columns and drops only the findings. Resetting a copy alone makes it take over
// its origin's earlier result again; a fresh read needs the origin reset as well.
void CDataAccessBase::ResetStructureCheck() {
  ColumnsChecked = false;
  TableMissing = false;
  for (DAColumnDesc& column : Columns) column.ExistsInDb = FALSE;
}

std::string CDataAccessBase::ExpandResourceText(const std::string& text) {
  const size_t marker = text.find(kResourceMarker);
  if (marker == std::string::npos) return text;
  // sizeof counts the closing null character, hence the minus one. From "%RESOURCE_ID%= 120 " this
  // leaves " 120 ", trimmed below to "120".
  std::string rest = text.substr(marker + sizeof kResourceMarker - 1);
  const size_t first = rest.find_first_not_of(' ');
  const size_t last = rest.find_last_not_of(' ');
  rest = first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
  unsigned long id = 0;
  for (char c : rest) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    id = id * 10 + static_cast<unsigned long>(c - '0');
    // Tested after each digit, so that the cast to UINT cannot cut the number: where unsigned long
    // has 64 bits, 4294967295 passes and 4294967296 gives the error text.
    if (id > 0xFFFFFFFFul) return "Error - string not found";
  }
  // No leading digits, or the number zero, leaves the text as it was, marker included. A found
  // string replaces the whole text, even what stood before the marker.
  if (id == 0) return text;
  std::string resource;
  return LoadDatabaseString(static_cast<UINT>(id), resource) ? resource : "Error - string not found";
}
