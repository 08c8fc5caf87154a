#include "configurator/database/DeletedObjects.h"

#include <algorithm>

#include "configurator/database/DatabaseTrace.h"
#include "configurator/database/SequenceRows.h"
#include "configurator/database/SqlLiteral.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Command.h"
#include "platform/oledb/DynamicAccessor.h"

namespace {

struct STableIDsRecord {
  LONG m_ID;
  char m_TableName[1021];

  BEGIN_COLUMN_MAP(STableIDsRecord)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_TableName)
  END_COLUMN_MAP()
};

}  // namespace

CDeletedObjects::CDeletedObjects() = default;

CDeletedObjects::~CDeletedObjects() = default;

void CDeletedObjects::LoadTableIDs(const CSession& session) {
  m_tableNumbers.clear();
  CTable<CAccessor<STableIDsRecord>> table;
  if (FAILED(table.Open(session, L"TableIDs"))) {
    DatabaseTrace("FAILED to access TableIDs table");
    m_ready = false;
    return;
  }
  while (table.MoveNext() == S_OK) m_tableNumbers[table.m_TableName] = table.m_ID;
  m_session = session;
  m_ready = true;
}

LONG CDeletedObjects::TableNumber(const std::string& table) const {
  const auto found = m_tableNumbers.find(table);
  return found != m_tableNumbers.end() ? found->second : 0;
}

void CDeletedObjects::EnsureTableID(CDataAccessBase& table) {
  const std::string& name = table.GetBaseTableName();
  if (!m_ready || m_tableNumbers.count(name) != 0) return;
  CCommand<CNoAccessor, CNoRowset> insert;
  const std::string text = "INSERT INTO TableIDs (TableName) VALUES (" + QuoteText(name) + ")";
  if (FAILED(insert.Open(m_session, text.c_str(), nullptr, nullptr, DBGUID_DEFAULT, false))) {
    DatabaseTrace("Can't Insert new table identification!!!");
    return;
  }
  CCommand<CDynamicAccessor> identity;
  std::int32_t number = 0;
  if (FAILED(identity.Open(m_session, "SELECT @@IDENTITY")) || identity.MoveNext() != S_OK ||
      !identity.GetValue(1, &number)) {
    DatabaseTrace("FAILED to read Identity from TableIDs");
    return;
  }
  m_tableNumbers[name] = number;
}

void CDeletedObjects::SyncDeletedSequence(const std::string& name) {
  if (m_ready) RaiseSequenceToMax(m_session, name, "DeletedObjects", "Sequence");
}

void CDeletedObjects::ClearOlderThan(int hours) {
  if (!m_ready) return;
  CCommand<CNoAccessor, CNoRowset> purge;
  const std::string text = "EXECUTE procClearDeletedObjects " + std::to_string(hours);
  if (FAILED(purge.Open(m_session, text.c_str(), nullptr, nullptr, DBGUID_DEFAULT, false)))
    DatabaseTrace("FAILED to call procClearDeletedObjects");
}

void CDeletedObjects::RecordDeletion(CDataAccessBase& table, const CRowValues& values, bool scopeOpen) {
  if (!m_ready || table.GetSequenceColumn() == nullptr) return;
  const std::string& name = table.GetBaseTableName();
  const LONG number = TableNumber(name);
  int idPosition = -1;
  if (number == 0 || table.GetIDColumn(&idPosition) == nullptr || idPosition >= static_cast<int>(values.size()))
    return;
  const VARIANT& id = values[idPosition];
  if (id.vt != VT_I4) return;
  if (!m_table) {
    DBPROP properties[2]{};
    properties[0].dwPropertyID = DBPROP_IRowsetChange;
    properties[0].vValue.vt = VT_BOOL;
    properties[0].vValue.boolVal = VARIANT_TRUE;
    properties[1].dwPropertyID = DBPROP_UPDATABILITY;
    properties[1].vValue.vt = VT_I4;
    properties[1].vValue.lVal = DBPROPVAL_UP_INSERT;
    DBPROPSET set{properties, 2, DBPROPSET_ROWSET};
    auto opened = std::make_unique<CTable<CAccessor<SDeletedObjectRecord>>>();
    if (FAILED(opened->Open(m_session, L"DeletedObjects", &set))) {
      DatabaseTrace("Connection to DeletedObjects FAILED");
      return;
    }
    m_table = std::move(opened);
  }
  m_table->ClearRecord();
  m_table->m_SequenceStatus = DBSTATUS_S_DEFAULT;
  m_table->m_TimeStampStatus = DBSTATUS_S_DEFAULT;
  m_table->m_TableID = number;
  m_table->m_ID = id.lVal;
  if (FAILED(m_table->Insert())) {
    DatabaseTrace("Insert to DeletedObjects FAILED");
    return;
  }
  const std::string counter = table.GetDeletedSequenceName();
  if (std::find(m_queued.begin(), m_queued.end(), counter) == m_queued.end()) m_queued.push_back(counter);
  if (!scopeOpen) FlushSequences();
}

void CDeletedObjects::FlushSequences() {
  if (!m_ready) return;
  m_table.reset();
  while (!m_queued.empty()) {
    const std::string name = m_queued.front();
    m_queued.erase(m_queued.begin());
    SyncDeletedSequence(name);
  }
}

void CDeletedObjects::Close() {
  if (!m_ready) return;
  FlushSequences();
  m_tableNumbers.clear();
  m_session.Close();
  m_ready = false;
}
