#pragma once
// The command object of a consumer command: created on a session with its text.

#include <string>

#include "platform/com/ComPtr.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Session.h"
#include "platform/oledb/oledb.h"

class CCommandBase {
 public:
  // Creates the command on the session with its text in the dialect.
  HRESULT Create(const CSession& session, LPCWSTR wszCommand, REFGUID guidCommand = DBGUID_DEFAULT);
  HRESULT Create(const CSession& session, const char* szCommand, REFGUID guidCommand = DBGUID_DEFAULT) {
    return Create(session, ToWideCommand(szCommand).c_str(), guidCommand);
  }

  CComPtr<ICommand> m_spCommand;

 protected:
  static std::wstring ToWideCommand(const char* szCommand) {
    return szCommand == nullptr ? std::wstring() : platform::text::ToWide(szCommand);
  }
};
