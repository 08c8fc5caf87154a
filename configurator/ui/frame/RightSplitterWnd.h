#pragma once
// The right-hand side of the main window: the list or a form, or the list above a form. The
// height the user gives the upper row is remembered for the next split ("RghtSpltYSize").

#include "configurator/ui/frame/ViewChanger.h"

class CRightSplitterWnd : public CViewChanger {
 public:
  explicit CRightSplitterWnd(QWidget* parent = nullptr);
};
