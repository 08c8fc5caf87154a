#pragma once
// One copied object of the configuration tree, independent of the document it came from: its
// table's column names and its stored values in that order, references held as the location path
// of the object they refer to, so that they can be resolved in another database.

#include <string>
#include <vector>

#include "configurator/database/DataAccessBase.h"
#include "configurator/document/DataArchive.h"

class COPCDocument;
class CProgressDlg;
class CTagItem;

class CDataItem {
 public:
  // The marker in front of records that carry their object type.
  static constexpr const char* kFormatMarker = "{98DA630E-4B35-4BAB-AD5C-06221430BBFF}";

  CDataItem() = default;
  // A copy of a saved object; with a progress dialog its line shows the object (throws
  // CUserException once cancelled).
  CDataItem(CTagItem* item, COPCDocument* document, CProgressDlg* progress);
  virtual ~CDataItem() = default;
  CDataItem(const CDataItem&) = delete;
  CDataItem& operator=(const CDataItem&) = delete;

  virtual void Serialize(CDataArchive& archive);

  // Whether the table has exactly these column names in this order.
  BOOL IsSameStructure(CDataAccessBase& table);
  // One value per column of the table, taken by column name; references resolved by location
  // path in the document (empty where nothing is found).
  CRowValues GetValuesForTable(CDataAccessBase& table, COPCDocument& document) const;
  int FindColumnIndex(const std::string& name) const;
  const std::string& GetAccessorName() const { return m_accessorName; }

  const std::vector<CComVariant>& GetValues() const { return m_values; }
  const std::vector<std::string>& GetColumnNames() const { return m_columnNames; }
  DWORD GetObjectTypeId() const { return m_objectTypeId; }
  const std::string& GetLocationPath() const { return m_locationPath; }
  DWORD GetSourceHandle() const { return m_sourceHandle; }
  const std::string& GetTableName() const { return m_tableName; }
  const std::string& GetBaseTableName() const { return m_baseTableName; }

 protected:
  void SerializeItem(CDataArchive& archive);

 private:
  std::vector<CComVariant> m_values;
  std::vector<std::string> m_columnNames;
  std::string m_accessorName;
  DWORD m_objectTypeId = 0;
  std::string m_locationPath;
  DWORD m_sourceHandle = 0;  // in the process that made the copy only
  std::string m_tableName;
  std::string m_baseTableName;
};
