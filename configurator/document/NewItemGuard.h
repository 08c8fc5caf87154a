#pragma once
// Discards a new object (cancels its edit) unless it was saved and released.

#include "configurator/document/OPCDocument.h"

class CNewItemGuard {
 public:
  CNewItemGuard(COPCDocument& document, CTagItem* item) : m_document(document), m_item(item) {}
  ~CNewItemGuard() {
    if (m_item != nullptr && m_item->GetState() == CTagItem::kNew) m_document.CancelItemEdit(m_item, nullptr);
  }
  CNewItemGuard(const CNewItemGuard&) = delete;
  CNewItemGuard& operator=(const CNewItemGuard&) = delete;
  void Release() { m_item = nullptr; }

 private:
  COPCDocument& m_document;
  CTagItem* m_item;
};
