#pragma once
// The row writes of one table as prepared statements kept per text and run again with new values:
// every value of such a text is a "?" parameter, so one text stands for every row that writes the
// same columns, and a bulk save prepares it once. The values are bound as the VARIANTs they are
// (a NULL as VT_EMPTY); the provider binds texts as text, integers and booleans as integers, reals
// and dates as reals.
//
// The commands belong to the session they were made on: another session starts over, and Release
// lets them go before their session closes (a command keeps its connection, and so the file, open).
// User-interface thread only.

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/oledb/Session.h"

class CRowStatements {
 public:
  CRowStatements() = default;
  CRowStatements(const CRowStatements&) = delete;
  CRowStatements& operator=(const CRowStatements&) = delete;

  // Runs text with one value per "?", in order; changed, when given, takes the number of rows the
  // statement changed. Throws COLEDBException (IID_ICommand) with the provider's records when the
  // statement cannot be prepared or run.
  void Run(const CSession& session, const std::string& text, const std::vector<VARIANT>& values,
           DBROWCOUNT* changed = nullptr);
  void Release();
  // How many texts are prepared.
  size_t Count() const { return m_statements.size(); }

 private:
  struct SStatement {
    CComPtr<ICommand> command;
    HACCESSOR accessor = DB_NULL_HACCESSOR;
  };
  SStatement& Prepare(const CSession& session, const std::string& text, size_t parameters);

  std::unordered_map<std::string, SStatement> m_statements;
  IUnknown* m_session = nullptr;  // the session the commands were made on
};
