#pragma once
// The statements on IDSequences rows that the change and deletion bookkeeping share. Failures are
// traced with the bookkeeping's texts and answered with false; nothing is thrown.

#include <optional>
#include <string>

#include "configurator/database/OLEDBException.h"
#include "platform/oledb/Command.h"
#include "platform/oledb/Session.h"

// One IDSequences row as the bookkeeping reads it; the name is also the statements' parameter.
struct SSequenceRecord {
  char m_SeqName[201];
  LONG m_ID;

  BEGIN_COLUMN_MAP(SSequenceRecord)
  COLUMN_ENTRY(1, m_SeqName)
  COLUMN_ENTRY(2, m_ID)
  END_COLUMN_MAP()

  BEGIN_PARAM_MAP(SSequenceRecord)
  COLUMN_ENTRY(1, m_SeqName)
  END_PARAM_MAP()
};

// A statement on the row of one sequence name.
class CSequenceCommand : public CCommand<CAccessor<SSequenceRecord>> {
 public:
  explicit CSequenceCommand(const std::string& name);
};

// The row's ID: S_OK, S_FALSE when the name has no row, or the failure, whose records go to failure
// when one is given.
HRESULT ReadSequenceRow(const CSession& session, const std::string& name, LONG& id,
                        std::optional<COLEDBException>* failure = nullptr);

// Raises the row to value (never lowers it).
bool RaiseSequenceRow(const CSession& session, const std::string& name, LONG value);
// Inserts the row holding value; the records of a failure go to failure when one is given.
bool InsertSequenceRow(const CSession& session, const std::string& name, LONG value,
                       std::optional<COLEDBException>* failure = nullptr);
// Raises (or creates) the row to one above MAX(column) of table; nothing for a table without rows.
void RaiseSequenceToMax(const CSession& session, const std::string& name, const std::string& table,
                        const std::string& column);
