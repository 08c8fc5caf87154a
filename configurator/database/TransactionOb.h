#pragma once
// A transaction scope: the bracket of an operation that changes many rows (delete of a subtree,
// multiply, paste, import, switching monitoring). It lives on the operation's stack and ends with
// it, also when an exception leaves the operation. Scopes nest; while any is open the change
// bookkeeping is held back, and the outermost one's end writes it (the document's hooks).

class CDataAccessBase;
class IConfigurationItem;
class IDocumentHooks;

class CTransactionOb {
 public:
  // The kinds the operations use; the manager only stores and compares them.
  enum EKind { kMultiply = 10, kPaste = 20, kDelete = 30, kCsvImport = 40, kXmlImport = 50, kMonitor = 60 };

  CTransactionOb(IDocumentHooks* document, int kind, bool beginNow = true);
  virtual ~CTransactionOb();
  CTransactionOb(const CTransactionOb&) = delete;
  CTransactionOb& operator=(const CTransactionOb&) = delete;

  // Registers the scope with the document's manager unless it is open already.
  void Begin(IDocumentHooks* document);
  // Ends the scope (and every scope opened inside it) when it is open; otherwise nothing.
  void End();
  bool IsRegistered() const;

  // Reserves count IDs of the child table of the item's table whose rows have the object type;
  // false when the item's table has no such child.
  bool ReserveChildIDs(IConfigurationItem* item, int childObjectTypeId, long count);
  // Reserves count IDs of the sequence; false without a connection.
  bool ReserveIDs(const char* sequence, long count);

  void CountChange() { ++m_changeCount; }
  int GetChangeCount() const { return m_changeCount; }
  int GetKind() const { return m_kind; }
  IDocumentHooks* GetDocument() const { return m_document; }
  void SetDocument(IDocumentHooks* document) { m_document = document; }

 private:
  int m_kind;
  IDocumentHooks* m_document = nullptr;
  int m_changeCount = 0;
};
