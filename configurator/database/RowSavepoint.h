#pragma once
// One row write inside the transaction of a scope: a savepoint, so that a row that fails rolls
// back alone (with what its write did besides, such as an array value or its deletion record) and
// the scope goes on. Outside a transaction it does nothing: each statement commits by itself.
//
// The savepoint's three statements are prepared once per session (CSavepointCommands, kept by
// the document until its bookkeeping ends with the session).

#include "platform/com/ComPtr.h"
#include "platform/oledb/Session.h"

class CSavepointCommands {
 public:
  enum EStatement { kBegin, kRollBack, kRelease };

  // Runs the statement on the session; false when it failed.
  bool Run(const CSession& session, EStatement statement);
  // Lets the commands go, before their session does.
  void Reset();

 private:
  CComPtr<ICommand> m_commands[3];
  IUnknown* m_session = nullptr;  // the session the commands were made on
};

class CRowSavepoint {
 public:
  CRowSavepoint(CSavepointCommands& commands, const CSession& session);
  // Rolls the row back unless it was released.
  ~CRowSavepoint();
  CRowSavepoint(const CRowSavepoint&) = delete;
  CRowSavepoint& operator=(const CRowSavepoint&) = delete;

  // The row is done: what it wrote stays in the transaction.
  void Release();

 private:
  CSavepointCommands& m_commands;
  const CSession& m_session;
  bool m_open = false;
};
