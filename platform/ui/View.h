#pragma once
// A view: a widget that shows its document and takes commands before the frame does.

#include <QWidget>

#include "platform/ui/core/CmdTarget.h"

class CDocument;

class CView : public QWidget, public CCmdTarget {
 public:
  CView() = default;

  CDocument* GetDocument() const { return m_pDocument; }
  void SetDocument(CDocument* document) { m_pDocument = document; }

  // The document has its first contents.
  virtual void OnInitialUpdate() {}

 private:
  CDocument* m_pDocument = nullptr;
};
