#include "configurator/database/RowSavepoint.h"

#include "configurator/database/DatabaseTrace.h"
#include "platform/oledb/CommandBase.h"

bool CSavepointCommands::Run(const CSession& session, EStatement statement) {
  static const char* const kTexts[] = {"SAVEPOINT QuarnelRow", "ROLLBACK TO QuarnelRow", "RELEASE QuarnelRow"};
  if (m_session != session.m_spOpenRowset) {
    Reset();
    m_session = session.m_spOpenRowset;
  }
  CComPtr<ICommand>& command = m_commands[statement];
  if (!command) {
    CCommandBase made;
    if (FAILED(made.Create(session, kTexts[statement]))) return false;
    command = made.m_spCommand;
  }
  return SUCCEEDED(command->Execute(nullptr, IID_NULL, nullptr, nullptr, nullptr));
}

void CSavepointCommands::Reset() {
  for (CComPtr<ICommand>& command : m_commands) command.Release();
  m_session = nullptr;
}

CRowSavepoint::CRowSavepoint(CSavepointCommands& commands, const CSession& session)
    : m_commands(commands), m_session(session) {
  XACTTRANSINFO info{};
  if (session.m_spOpenRowset && session.GetTransactionInfo(&info) == S_OK)
    m_open = m_commands.Run(session, CSavepointCommands::kBegin);
}

CRowSavepoint::~CRowSavepoint() {
  if (!m_open) return;
  if (!m_commands.Run(m_session, CSavepointCommands::kRollBack) ||
      !m_commands.Run(m_session, CSavepointCommands::kRelease))
    DatabaseTrace("Can't roll back the row's savepoint");
}

void CRowSavepoint::Release() {
  if (m_open && m_commands.Run(m_session, CSavepointCommands::kRelease)) m_open = false;
}
