/*
 * Cancels the object's edit at scope end while an edit buffer remains; the object must still exist
 * then.
 */
#include "configurator/document/TagItemGuard.h"

#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagItem.h"

CTagItemGuard::~CTagItemGuard() {
  if (m_item != nullptr && m_document != nullptr && m_item->GetEditBuffer() != nullptr)
    m_document->CancelItemEdit(m_item, nullptr);
}
