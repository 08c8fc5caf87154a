/*
 * Opens and closes the monitor as the second row of a vertical splitter; m_pMonitor tells whether
 * that row is there, so SplitRow and DeleteRow do nothing when called out of turn.
 */
#include "configurator/ui/frame/MonitorSplitterWnd.h"

#include <QMetaObject>

#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"
#include "platform/ui/FrameWnd.h"

CMonitorSplitterWnd::CMonitorSplitterWnd(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  setChildrenCollapsible(false);
  connect(this, &QSplitter::splitterMoved, this, [](int pos, int index) {
    if (index == 1) GetPositionOpt().SpltYSize = pos;
  });
}

bool CMonitorSplitterWnd::SplitRow(int height, const CViewClass* monitorClass) {
  if (monitorClass == nullptr || m_pMonitor != nullptr || count() == 0) return false;
  const int total = this->height();
  CView* view = monitorClass->create();
  view->setMinimumSize(10, 10);
  addWidget(view);
  auto* frame = dynamic_cast<CFrameWnd*>(window());
  if (CDocument* document = frame != nullptr ? frame->GetActiveDocument() : nullptr; document != nullptr)
    view->SetDocument(document);
  // Queued, so the first update runs after the row has its sizes; if the view is deleted before
  // then, Qt drops the call.
  QMetaObject::invokeMethod(view, [view] { view->OnInitialUpdate(); }, Qt::QueuedConnection);
  m_pMonitor = view;
  // With 600 in all, a height of 400 and a handle of 5, the monitor gets 195.
  setSizes({height, std::max(total - height - handleWidth(), 10)});
  return true;
}

void CMonitorSplitterWnd::DeleteRow(int row) {
  if (row != 1 || m_pMonitor == nullptr) return;
  delete m_pMonitor;
  m_pMonitor = nullptr;
}
