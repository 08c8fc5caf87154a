/*
 * Lets the user close one of two stacked rows by dragging the split bar to its edge, and remembers
 * the height a drag gives the upper row. createHandle puts this splitter's event filter on a new
 * handle; a mouse release there queues CloseCollapsedRow, which looks for a row of height 0 and
 * passes it to DeleteRow. If the document has a dialog view, DeleteRow also clears the setting for
 * the closed kind of view.
 */
#include "configurator/ui/frame/RightSplitterWnd.h"

#include <QEvent>
#include <QMetaObject>
#include <QSplitterHandle>

#include "configurator/document/OPCDocument.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/forms/TagView.h"
#include "configurator/ui/views/OPCListView.h"

CRightSplitterWnd::CRightSplitterWnd(QWidget* parent) : CViewChanger(parent) {
  // A row dragged onto the edge shrinks to nothing; the release then closes it.
  setChildrenCollapsible(true);
  // Only the user's drag counts: a split the program makes keeps the remembered height.
  connect(this, &QSplitter::splitterMoved, this, [](int pos, int index) {
    // Handle 1 sits just below the first widget, so its position is the upper row's height.
    if (index == 1) GetPositionOpt().RghtSpltYSize = pos;
  });
}

QSplitterHandle* CRightSplitterWnd::createHandle() {
  QSplitterHandle* handle = CViewChanger::createHandle();
  handle->installEventFilter(this);
  return handle;
}

bool CRightSplitterWnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QSplitterHandle*>(watched) != nullptr)
    QMetaObject::invokeMethod(this, [this] { CloseCollapsedRow(); }, Qt::QueuedConnection);
  return CViewChanger::eventFilter(watched, event);
}

void CRightSplitterWnd::CloseCollapsedRow() {
  if (GetRowCount() != 2) return;
  const QList<int> heights = sizes();
  for (int row = 0; row < 2; ++row) {
    // sizes() follows the splitter's widget order, which also counts hidden views, so the row
    // number is turned into a widget index first.
    const int index = indexOf(GetPane(row));
    if (index >= 0 && index < heights.size() && heights[index] == 0) {
      DeleteRow(row);
      return;
    }
  }
}

void CRightSplitterWnd::DeleteRow(int row) {
  CView* pane = GetPane(row);
  auto* document = dynamic_cast<COPCDocument*>(GetCreateContext());
  if (pane != nullptr && document != nullptr && document->HasDialogView()) {
    CSettingsOpt& settings = GetSettingsOpt();
    if (dynamic_cast<CTagView*>(pane) != nullptr) settings.DetailsView = 0;
    if (dynamic_cast<COPCListView*>(pane) != nullptr) settings.ListView = 0;
  }
  CViewChanger::DeleteRow(row);
}
