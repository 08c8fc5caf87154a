#pragma once
// The deletion records: every item the document deletes leaves a row in DeletedObjects (its table's
// number from TableIDs and its ID, numbered by the database), and the table's deletion counter
// "$Del$" + T is raised to one above the highest record afterwards: at once outside transaction
// scopes, at the end of the outermost scope inside one. Database failures are traced and
// otherwise ignored; a deletion whose record could not be written is not announced at all.
//
// Until LoadTableIDs succeeds (and after Close) every operation does nothing.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configurator/database/DataAccessBase.h"
#include "platform/oledb/Session.h"
#include "platform/oledb/Table.h"

class CDeletedObjects {
 public:
  CDeletedObjects();
  virtual ~CDeletedObjects();
  CDeletedObjects(const CDeletedObjects&) = delete;
  CDeletedObjects& operator=(const CDeletedObjects&) = delete;

  void LoadTableIDs(const CSession& session);
  // Gives T a TableIDs row when it has none.
  void EnsureTableID(CDataAccessBase& table);
  void SyncDeletedSequence(const std::string& name);
  // Deletes the records older than the hours.
  void ClearOlderThan(int hours);
  // Records the deletion of the row whose stored values are given, just deleted from table.
  void RecordDeletion(CDataAccessBase& table, const CRowValues& values, bool scopeOpen);
  void FlushSequences();
  void Close();

  bool IsReady() const { return m_ready; }
  // T's number, 0 when it has none.
  LONG TableNumber(const std::string& table) const;

 private:
  struct SDeletedObjectRecord {
    LONG m_Sequence;
    DBSTATUS m_SequenceStatus;
    DATE m_TimeStamp;
    DBSTATUS m_TimeStampStatus;
    LONG m_TableID;
    DBSTATUS m_TableIDStatus;
    LONG m_ID;
    DBSTATUS m_IDStatus;

    BEGIN_COLUMN_MAP(SDeletedObjectRecord)
    COLUMN_ENTRY_STATUS(1, m_Sequence, m_SequenceStatus)
    COLUMN_ENTRY_TYPE_STATUS(2, DBTYPE_DATE, m_TimeStampStatus, m_TimeStamp)
    COLUMN_ENTRY_STATUS(3, m_TableID, m_TableIDStatus)
    COLUMN_ENTRY_STATUS(4, m_ID, m_IDStatus)
    END_COLUMN_MAP()
  };

  std::vector<std::string> m_queued;
  std::unique_ptr<CTable<CAccessor<SDeletedObjectRecord>>> m_table;
  std::map<std::string, LONG> m_tableNumbers;
  CSession m_session;
  bool m_ready = false;
};
