/*
 * Keeps an object registered with a document's transaction manager until End or destruction, and
 * reserves IDs through the document's connection. Begin stores the document that the other methods
 * use, so it has to come first, and the document must outlive this object.
 */
#include "configurator/database/TransactionOb.h"

#include "configurator/database/DABLeaf.h"
#include "configurator/database/DBConnect.h"
#include "configurator/database/IConfigurationTree.h"
#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/TransactionObjectsManager.h"

CTransactionOb::CTransactionOb(IDocumentHooks* document, int kind, bool beginNow) : m_kind(kind) {
  if (beginNow) Begin(document);
}

CTransactionOb::~CTransactionOb() { End(); }

void CTransactionOb::Begin(IDocumentHooks* document) {
  // An object the manager already holds is left alone, so a repeated Begin does not register it
  // twice.
  if (document == nullptr || document->GetTransactionManager().Holds(this)) return;
  m_document = document;
  document->GetTransactionManager().Register(this);
}

bool CTransactionOb::IsRegistered() const {
  return m_document != nullptr && m_document->GetTransactionManager().Holds(this);
}

// Repeated calls do nothing, so the destructor may follow an explicit End.
void CTransactionOb::End() {
  if (IsRegistered()) m_document->GetTransactionManager().Unregister(this);
}

// The child table is sought among the direct children of the item's table; false means that none
// has the type.
bool CTransactionOb::ReserveChildIDs(IConfigurationItem* item, int childObjectTypeId, long count) {
  if (count == 0) return true;
  CDataAccessBase* table = item != nullptr ? item->GetTableDefinition() : nullptr;
  const auto* branch = table != nullptr ? dynamic_cast<CDABBranch*>(FindTableLeaf(table->TableName)) : nullptr;
  CDataAccessBase* child = nullptr;
  for (size_t i = 0; branch != nullptr && i < branch->Children().size() && child == nullptr; ++i) {
    CDataAccessBase* candidate = branch->Children()[i]->Definition();
    if (candidate->ObjectTypeId == childObjectTypeId) child = candidate;
  }
  if (child == nullptr) return false;
  CDBConnect* connection = m_document != nullptr ? m_document->GetDBConnect() : nullptr;
  // Without a connection this still succeeds, whereas ReserveIDs returns false.
  if (connection == nullptr) return true;
  m_document->BeginScopeWrite();
  connection->ReserveIDs(child->GetBaseTableName(), count);
  return true;
}

bool CTransactionOb::ReserveIDs(const char* sequence, long count) {
  CDBConnect* connection = m_document != nullptr ? m_document->GetDBConnect() : nullptr;
  if (connection == nullptr) return false;
  m_document->BeginScopeWrite();
  connection->ReserveIDs(sequence, count);
  return true;
}
