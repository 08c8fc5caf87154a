#include "configurator/database/RowStatements.h"

#include "configurator/database/OLEDBException.h"
#include "platform/oledb/CommandBase.h"

CRowStatements::SStatement& CRowStatements::Prepare(const CSession& session, const std::string& text,
                                                    size_t parameters) {
  if (m_session != session.m_spOpenRowset) {
    Release();
    m_session = session.m_spOpenRowset;
  }
  const auto found = m_statements.find(text);
  if (found != m_statements.end()) return found->second;
  CCommandBase made;
  if (FAILED(made.Create(session, text.c_str(), DBGUID_DBSQL)))
    ThrowOleDbException(made.m_spCommand, IID_ICommand, 0);
  SStatement statement;
  statement.command = made.m_spCommand;
  if (parameters > 0) {
    std::vector<DBBINDING> bindings(parameters);
    for (size_t i = 0; i < parameters; ++i) {
      DBBINDING& binding = bindings[i];
      binding.iOrdinal = i + 1;
      binding.obValue = i * sizeof(VARIANT);
      binding.dwPart = DBPART_VALUE;
      binding.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
      binding.eParamIO = DBPARAMIO_INPUT;
      binding.cbMaxLen = sizeof(VARIANT);
      binding.wType = DBTYPE_VARIANT;
    }
    CComPtr<IAccessor> accessor;
    if (FAILED(statement.command.QueryInterface(&accessor)) ||
        FAILED(accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, parameters, bindings.data(),
                                        parameters * sizeof(VARIANT), &statement.accessor, nullptr)))
      ThrowOleDbException(statement.command, IID_IAccessor, 0);
  }
  return m_statements.emplace(text, std::move(statement)).first->second;
}

void CRowStatements::Run(const CSession& session, const std::string& text, const std::vector<VARIANT>& values,
                         DBROWCOUNT* changed) {
  SStatement& statement = Prepare(session, text, values.size());
  DBPARAMS parameters{const_cast<VARIANT*>(values.data()), 1, statement.accessor};
  if (FAILED(statement.command->Execute(nullptr, IID_NULL, values.empty() ? nullptr : &parameters, changed, nullptr)))
    ThrowOleDbException(statement.command, IID_ICommand, 0);
}

void CRowStatements::Release() {
  m_statements.clear();
  m_session = nullptr;
}
