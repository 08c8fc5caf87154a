#pragma once
// A table definition: one configuration table as the configurator knows it, with one column
// descriptor per binding of the table's row accessor (in stored column order), its place in the
// configuration tree and how its rows look. It is also the cursor through which the configurator
// reads and writes the table's rows; every statement on an object table is generated here from
// the descriptors.
//
// A recursive clone (Folders_1 ... Folders_6) shares the database table, the up-to-date flag and
// the structure-check result of the definition it was cloned from; every SQL text names the base
// table (GetBaseTableName).
//
// Row values are arrays of VARIANTs in descriptor order; VT_EMPTY stands for a database NULL, VT_NULL
// for an unnamed or computed column. Provider failures throw COLEDBException. One rowset at a time
// per definition; the user-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "configurator/database/DAColumnDesc.h"
#include "configurator/database/ReadBlobCmdArray.h"
#include "configurator/database/RowStatements.h"
#include "platform/com/ComVariant.h"
#include "platform/oledb/Session.h"

class CStatementValues;
class ParameterList;

using CRowValues = std::vector<CComVariant>;

// One named column of a table's field map, in field-map order (its position is its ListOrder).
struct SFieldMapEntry {
  DBBYTEOFFSET offset;  // of the value in the row buffer
  const char* name;
  int headerStringId;
  const char* lookupTable;
  int visible;
  int role;
  int listWidth;
  int listFormat;
  int recursionDepth = 64;
  int computed = 0;
};

class CDataAccessBase {
 public:
  enum EKind { kKindRoot = 1, kKindLevel = 2, kKindItem = 3 };

  CDataAccessBase() = default;
  CDataAccessBase(const CDataAccessBase&) = delete;
  CDataAccessBase& operator=(const CDataAccessBase&) = delete;
  virtual ~CDataAccessBase();

  // ---- the per-table contract ----
  // A new definition of the same class copied from this one, named TableName + suffix below parent.
  virtual std::unique_ptr<CDataAccessBase> Clone(const std::string& parentTableName, const std::string& suffix) = 0;
  // "#ClassDAB" for a table class, "CRootDAB" for the root.
  virtual const char* GetTypeTag() const = 0;
  // The field map: the binding count; with an array, the bindings and the named columns' values.
  // S_FALSE when an entry's offset matches no binding (the later entries stay unset).
  virtual HRESULT GetColumnInfo(ULONG* count, DAColumnDesc* columns) = 0;
  virtual HRESULT GetParamInfo(ULONG* count, DBBINDING* bindings);
  virtual void* GetRecordBuffer() { return nullptr; }
  virtual HRESULT OpenCommand(const CSession& session, const std::string& text, DBROWCOUNT* rowsAffected,
                              const GUID& dialect, bool bind);
  virtual void CloseCommand() {}
  virtual void ClearRecord() {}
  virtual void FreeRecordMemory() {}
  virtual ICommand* GetCommand() const { return nullptr; }
  virtual IRowset* GetRowset() const { return nullptr; }
  // Where the open rowset's pointer is kept; null without a command.
  virtual IRowset** GetRowsetRef() { return nullptr; }
  // Fetches the open rowset's next row into the row buffer: S_OK, DB_S_ENDOFROWSET or the failure.
  virtual HRESULT FetchNext() { return DB_S_ENDOFROWSET; }

  // ---- descriptors (5.141) ----
  // The descriptors, built on first use; null when the field map fails.
  DAColumnDesc* GetColumns(ULONG* count = nullptr);
  ULONG GetColumnCount();
  // Called by the field maps: sets the first descriptor at the offset; false when none is there.
  bool SetColumnInfo(const SFieldMapEntry& entry, int listOrder, DAColumnDesc* columns, ULONG count);
  // Case-insensitive; null when no descriptor has the name.
  const DAColumnDesc* FindColumn(const std::string& name, int* position = nullptr);
  const char* GetIDColumn(int* position = nullptr);
  const char* GetParentIDColumn(int* position = nullptr);
  const char* GetRecursiveParentIDColumn(int* position = nullptr);
  // The Sequence column's name, null when the table has none (position -1); looked up once.
  const char* GetSequenceColumn(int* position = nullptr);
  const std::string& GetBaseTableName() const;
  // Null for a definition without a name.
  const char* GetTableNameOrNull() const { return TableName.empty() ? nullptr : TableName.c_str(); }
  std::string GetSequenceName() const { return "$" + GetBaseTableName(); }
  std::string GetDeletedSequenceName() const { return "$Del" + GetSequenceName(); }
  int GetRecursionDepth();
  bool IsRecursive() { return GetRecursionDepth() != 0; }
  int GetPathRecursionDepth();
  bool IsUpToDate() const;
  void SetUpToDate(bool upToDate);
  void SetTableName(const std::string& name) { TableName = name; }
  void SetParentTableName(const std::string& name) { ParentTableName = name; }
  void CopyDefinition(CDataAccessBase& source);
  bool IsClone() const { return CloneOrigin != nullptr; }
  // The list-view index: ListOrder -> descriptor position + 1 (0: none).
  const std::vector<unsigned>& GetListColumnIndex() { GetColumns(); return ListColumnIndex; }

  // ---- structure check ----
  // Whether every named, stored column exists; fills missing with the names of those that do not.
  // False with an empty list when the table is missing. Throws COLEDBException (50005).
  bool CheckTableStructure(const CSession& session, std::vector<std::string>& missing);
  void ResetStructureCheck();
  bool IsTableMissing() const { return TableMissing; }

  // ---- SQL (5.142) ----
  std::string BuildSelect(CReadBlobCmdArray* blobCommands = nullptr);
  // VT_NULL: no condition; for the recursive parent VT_EMPTY means IS NULL.
  std::string BuildSelectWhere(const VARIANT& parent, const VARIANT& recursiveParent,
                               CReadBlobCmdArray* blobCommands = nullptr);
  std::string BuildInsert(const CRowValues& oldValues, const CRowValues& newValues, std::vector<int>& arrayColumns,
                          ParameterList& parameters);
  std::string BuildUpdate(const CRowValues& oldValues, const CRowValues& newValues, std::vector<int>& arrayColumns,
                          ParameterList& parameters);
  // Every row without values; the row of the values' ID otherwise (throws when the ID is no integer).
  std::string BuildDelete(const CRowValues* values);

  // ---- rows (5.145) ----
  bool OpenChildren(const CSession& session, const VARIANT& parent, const VARIANT& recursiveParent);
  bool OpenTopLevel(const CSession& session);
  bool ExecuteAndFetchFirst(const CSession& session, const std::string& select);
  bool MoveNext();
  bool ReadRowValues(CRowValues& values);
  void CloseRowset();
  // -1 when the table cannot be counted (and for a clone).
  long GetRecordCount(const CSession& session);
  // Whether the table holds no row of the ID; false also when the database cannot tell.
  bool IsRowGone(const CSession& session, const VARIANT& id);
  // The parent columns of the row with the ID (empty for a column the table lacks, VT_NULL for a
  // NULL); false when there is no such row.
  bool ReadParentIDs(const CSession& session, LONG id, CComVariant& parent, CComVariant& recursiveParent);
  // False when there was nothing to write. The statement is prepared once per text (its columns)
  // and session, with every value bound (CRowStatements).
  bool SaveRow(const CSession& session, const CRowValues& oldValues, const CRowValues& newValues, bool insert);
  // True only for S_OK.
  bool ExecuteCommand(const CSession& session, const std::string& text, DBROWCOUNT* rowsAffected = nullptr);
  // Lets the prepared row writes go, before their session closes.
  void ReleaseStatements() { RowStatements.Release(); }
  const CRowStatements& GetRowStatements() const { return RowStatements; }

  // "%RESOURCE_ID%=n" names string n; other texts come back unchanged.
  static std::string ExpandResourceText(const std::string& text);

  // ---- the definition ----
  int Kind = 0;
  int ObjectTypeId = 0;
  std::string TableName;
  std::string ParentTableName;
  std::string AccessorClassName;
  int TableNumber = 0;
  int ImageIndex = 0;
  int SelectedImageIndex = 0;
  int RootFlag = 0;
  int ItemFlag = 0;
  const char* FormViewClass = nullptr;  // the form view's class name; null for none
  bool HasComputedColumns = false;
  // Column defaults already worked out from their text, by position: a new row's values would
  // otherwise parse every default again. Valid while the column's text and type stay the same.
  struct SKnownDefault {
    bool known = false;
    std::string text;
    DBTYPE type = 0;
    CComVariant value;
  };
  std::vector<SKnownDefault> KnownDefaults;

 protected:
  // Applies a field map over the record's bindings (the helper of GetColumnInfo).
  HRESULT ApplyFieldMap(ULONG* count, DAColumnDesc* columns, const std::vector<DBBINDING>& bindings,
                        const std::vector<SFieldMapEntry>& map);
  // Sets the constant part of a definition (names, flags and the class's constants).
  void Define(const std::string& tableName, const std::string& parentTableName, int kind, int rootFlag, int itemFlag);

 private:
  bool CheckColumns(const CSession& session);
  bool ReadColumnInformation(const CSession& session);
  void ReleaseRowMemory();
  void OpenBlobCommands(const CSession& session);
  std::string ComposeInsert(const CRowValues& oldValues, const CRowValues& newValues, std::vector<int>& arrayColumns,
                            CStatementValues& values);
  std::string ComposeUpdate(const CRowValues& oldValues, const CRowValues& newValues, std::vector<int>& arrayColumns,
                            CStatementValues& values);
  void WriteArrayValues(const CSession& session, const CRowValues& newValues, const std::vector<int>& arrayColumns);
  // The rows of the base table that the condition (a WHERE clause or nothing) selects; -1 when they
  // cannot be counted.
  long CountRows(const CSession& session, const std::string& condition);

  std::vector<unsigned> ListColumnIndex;
  std::vector<DAColumnDesc> Columns;
  bool ColumnsBuilt = false;
  bool ColumnsChecked = false;
  bool TableMissing = false;
  CDataAccessBase* CloneOrigin = nullptr;
  bool UpToDate = false;
  bool SequenceLookedUp = false;
  int SequencePosition = -1;
  std::string SequenceName;
  CReadBlobCmdArray ReadBlobCommands;
  CRowStatements RowStatements;
};
