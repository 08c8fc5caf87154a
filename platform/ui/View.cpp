#include "platform/ui/View.h"

#include "platform/ui/core/Document.h"

CView::~CView() { SetDocument(nullptr); }

void CView::SetDocument(CDocument* document) {
  if (m_pDocument == document) return;
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
  m_pDocument = document;
  if (m_pDocument != nullptr) m_pDocument->AddView(this);
}
