#pragma once
// One row write inside the transaction of a scope: a savepoint, so that a row that fails rolls
// back alone (with what its write did besides, such as its deletion record) and the scope goes on.
// Outside a transaction it does nothing: each statement commits by itself.

#include "platform/oledb/Session.h"

class CRowSavepoint {
 public:
  explicit CRowSavepoint(const CSession& session);
  // Rolls the row back unless it was released.
  ~CRowSavepoint();
  CRowSavepoint(const CRowSavepoint&) = delete;
  CRowSavepoint& operator=(const CRowSavepoint&) = delete;

  // The row is done: what it wrote stays in the transaction.
  void Release();

 private:
  bool Run(const char* statement) const;

  const CSession& m_session;
  bool m_open = false;
};
