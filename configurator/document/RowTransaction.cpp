#include "configurator/document/RowTransaction.h"

#include "configurator/document/OPCDocument.h"

CRowTransaction::CRowTransaction(COPCDocument& document)
    : m_document(document), m_own(document.BeginRowTransaction()) {}

CRowTransaction::~CRowTransaction() {
  if (m_own) m_document.EndRowTransaction(false);
}
