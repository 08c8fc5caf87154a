#pragma once
// The outermost splitter of the main window: the tree and the right-hand side above, the
// monitor below while it is open. The monitor's row is made anew each time it opens; the upper
// row stays. The height the user gives the upper row is remembered ("SpltYSize").

#include <QSplitter>

#include "configurator/ui/frame/ViewClass.h"

class CMonitorSplitterWnd : public QSplitter {
 public:
  explicit CMonitorSplitterWnd(QWidget* parent = nullptr);

  int GetRowCount() const { return m_pMonitor != nullptr ? 2 : 1; }
  CView* GetMonitorView() const { return m_pMonitor; }
  // Opens the monitor's row under an upper row height pixels high.
  bool SplitRow(int height, const CViewClass* monitorClass);
  // The monitor's row goes with its view; the upper row is never deleted.
  void DeleteRow(int row);

 private:
  CView* m_pMonitor = nullptr;
};
