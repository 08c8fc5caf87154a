#pragma once
// The stack of open transaction scopes of the document, and the hooks it calls: the document's
// begin when the first scope opens, its end (which writes the bookkeeping) when the last one closes,
// and a begin and an end for every scope; once the last one has left the stack, the document's
// closed hook. Ending a scope first ends the scopes opened inside it.

#include <vector>

class CTransactionOb;
class IDocumentHooks;

class CTransactionObjectsManager {
 public:
  CTransactionObjectsManager() = default;
  virtual ~CTransactionObjectsManager() { CloseAll(false); }
  CTransactionObjectsManager(const CTransactionObjectsManager&) = delete;
  CTransactionObjectsManager& operator=(const CTransactionObjectsManager&) = delete;

  void SetDocument(IDocumentHooks* document) { m_document = document; }
  IDocumentHooks* GetDocument() const { return m_document; }
  bool IsOpen() const { return !m_scopes.empty(); }
  bool Holds(const CTransactionOb* scope) const;
  // Counts a change in the innermost scope; false (nothing counted) when none is open.
  bool CountChange();
  bool IsKindOpen(const int* kinds, int count) const;
  // Closes every open scope: with notify, each with its hooks (the outermost writes the
  // bookkeeping); without, silently. The manager then has no document.
  void CloseAll(bool notify);

  void Register(CTransactionOb* scope);
  void Unregister(CTransactionOb* scope);

  int GetTotalChangeCount() const { return m_totalChangeCount; }

 private:
  std::vector<CTransactionOb*> m_scopes;
  IDocumentHooks* m_document = nullptr;
  int m_totalChangeCount = 0;
};
