#pragma once
// The right-hand side of the main window: the list or a form, or the list above a form. The
// height the user gives the upper row is remembered for the next split ("RghtSpltYSize"). The
// user closes a row by dragging the split bar onto its edge: the kind of view closed is then left
// out for the following levels too ("ListView", "DetailsView").

#include "configurator/ui/frame/ViewChanger.h"

class QSplitterHandle;

class CRightSplitterWnd : public CViewChanger {
 public:
  explicit CRightSplitterWnd(QWidget* parent = nullptr);

  void DeleteRow(int row) override;

 protected:
  QSplitterHandle* createHandle() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // After a drag of the split bar: deletes the row it left without height.
  void CloseCollapsedRow();
};
