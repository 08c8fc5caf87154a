#pragma once
// A view: a widget that shows its document and takes commands before the frame does. It is one of
// its document's views while it shows it, so it hears of every change (OnUpdate).

#include <QWidget>

#include "platform/ui/core/CmdTarget.h"
#include "platform/ui/core/ViewBase.h"

class CDocument;

class CView : public QWidget, public CCmdTarget, public CViewBase {
 public:
  CView() = default;
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  // Leaves the views of the document it showed and joins those of document.
  void SetDocument(CDocument* document);

  // The document has its first contents.
  virtual void OnInitialUpdate() {}
  void OnUpdate(CViewBase*, LONG_PTR, CObject*) override {}

 private:
  CDocument* m_pDocument = nullptr;
};
