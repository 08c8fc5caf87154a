/*
 * Keeps the open scopes as a stack of pointers it does not own, fires the document's hooks as
 * Register pushes and Unregister pops, and counts changes both per scope and in a running total.
 */
#include "configurator/database/TransactionObjectsManager.h"

#include <algorithm>

#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/TransactionOb.h"

bool CTransactionObjectsManager::Holds(const CTransactionOb* scope) const {
  return std::find(m_scopes.begin(), m_scopes.end(), scope) != m_scopes.end();
}

bool CTransactionObjectsManager::CountChange() {
  if (m_scopes.empty()) return false;
  ++m_totalChangeCount;
  // Only the innermost scope counts the change; its count is not added to the outer scope when it
  // ends.
  m_scopes.back()->CountChange();
  return true;
}

bool CTransactionObjectsManager::IsKindOpen(const int* kinds, int count) const {
  for (const CTransactionOb* scope : m_scopes) {
    if (std::find(kinds, kinds + count, scope->GetKind()) != kinds + count) return true;
  }
  return false;
}

void CTransactionObjectsManager::Register(CTransactionOb* scope) {
  m_scopes.push_back(scope);
  if (m_document == nullptr) return;
  if (m_scopes.size() == 1) m_document->OnTransactionBegin();
  m_document->OnScopeBegin(scope, scope->GetKind());
}

// Ends from the top down: with A, B and C open, ending A first recurses for C, then B, so A is the
// back when its own hooks run.
void CTransactionObjectsManager::Unregister(CTransactionOb* scope) {
  if (!Holds(scope)) {
    scope->SetDocument(nullptr);
    return;
  }
  while (!m_scopes.empty() && m_scopes.back() != scope) Unregister(m_scopes.back());
  if (m_document != nullptr) {
    m_document->OnScopeEnd(scope->GetChangeCount(), scope, scope->GetKind());
    // The outermost scope is still on the stack here, so IsOpen is true during this hook and false
    // by OnTransactionClosed.
    if (m_scopes.size() == 1) m_document->OnTransactionEnd(m_totalChangeCount);
  }
  m_scopes.pop_back();
  scope->SetDocument(nullptr);
  if (m_scopes.empty() && m_document != nullptr) m_document->OnTransactionClosed();
}

void CTransactionObjectsManager::CloseAll(bool notify) {
  if (m_document == nullptr) return;
  while (!m_scopes.empty()) {
    CTransactionOb* last = m_scopes.back();
    if (notify) {
      Unregister(last);
    } else {
      last->SetDocument(nullptr);
      m_scopes.pop_back();
    }
  }
  m_document = nullptr;
}
