#pragma once
// What the database layer calls of the open document. The document lives above this layer, so it
// implements this interface and registers itself as the process's open document
// (SetOpenDocument); while none is registered, the layer calls no hook and takes the neutral
// answers (no defaults evaluated, rows sorted, no computed columns).
//
// The hooks run on the user-interface thread. InitBookkeeping may throw COLEDBException: the
// connection then closes and passes it on.

#include <string>
#include <vector>

#include "platform/com/ComVariant.h"

class CDataAccessBase;
class CDBConnect;
class CSession;
class CTransactionOb;
class CTransactionObjectsManager;

class IDocumentHooks {
 public:
  // The document's stack of transaction scopes.
  virtual CTransactionObjectsManager& GetTransactionManager() = 0;
  // The document's connection; null when it has none.
  virtual CDBConnect* GetDBConnect() = 0;

  // After every successful open or attach, with the connection's session.
  virtual void InitBookkeeping(const CSession& session) = 0;
  // From the connection's close, while the session is still open.
  virtual void ReleaseBookkeeping() = 0;
  // Once New, Open or Save As has its file, before the open database is left or copied: false
  // stops the command with nothing changed (the user kept a pending edit).
  virtual bool CanLeaveDatabase() { return true; }

  // The transaction scopes: the outermost begins and ends, and every scope's own begin and end.
  virtual void OnTransactionBegin() = 0;
  virtual void OnTransactionEnd(int totalChangeCount) = 0;
  virtual void OnScopeBegin(CTransactionOb*, int) {}
  virtual void OnScopeEnd(int, CTransactionOb*, int) {}
  // After the outermost scope has left the stack: what the document does once no scope is open.
  virtual void OnTransactionClosed() {}
  // Before an open scope reserves IDs: the scope's write transaction, which a scope begins only
  // when it first writes. Throws COLEDBException when it cannot be had.
  virtual void BeginScopeWrite() {}

  // The value of a column's default text.
  virtual CComVariant EvaluateColumnDefault(const std::string& defaultText) = 0;

  // The hooks a document may leave as they are: no ORDER BY suppressed, no computed columns.
  // Whether rows of a parent are selected without ORDER BY.
  virtual bool IsUnsortedLoad() { return false; }
  // The default text and nullability of a computed column, for the structure check.
  virtual bool GetComputedColumnDefault(const CDataAccessBase&, const std::string&, std::string&, bool&) {
    return false;
  }
  // The values of computed columns after a row was read.
  virtual void ComputeColumnValues(const CDataAccessBase&, std::vector<CComVariant>&) {}
  // Told after a row of a table with computed columns was written.
  virtual void OnComputedColumnsSaved(const CDataAccessBase&, const std::vector<CComVariant>&,
                                      const std::vector<CComVariant>&, bool) {}

 protected:
  ~IDocumentHooks() = default;
};

// The process's open document; null while none is open.
void SetOpenDocument(IDocumentHooks* document);
IDocumentHooks* GetOpenDocument();
