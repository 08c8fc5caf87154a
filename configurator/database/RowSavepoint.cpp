#include "configurator/database/RowSavepoint.h"

#include "configurator/database/DatabaseTrace.h"
#include "platform/oledb/Command.h"

CRowSavepoint::CRowSavepoint(const CSession& session) : m_session(session) {
  XACTTRANSINFO info{};
  if (session.m_spOpenRowset && session.GetTransactionInfo(&info) == S_OK) m_open = Run("SAVEPOINT QuarnelRow");
}

CRowSavepoint::~CRowSavepoint() {
  if (!m_open) return;
  if (!Run("ROLLBACK TO QuarnelRow") || !Run("RELEASE QuarnelRow")) DatabaseTrace("Can't roll back the row's savepoint");
}

void CRowSavepoint::Release() {
  if (m_open && Run("RELEASE QuarnelRow")) m_open = false;
}

bool CRowSavepoint::Run(const char* statement) const {
  CCommand<CNoAccessor, CNoRowset> command;
  return SUCCEEDED(command.Open(m_session, statement, nullptr, nullptr, DBGUID_DEFAULT, false));
}
