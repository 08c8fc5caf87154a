#include "configurator/ui/frame/RightSplitterWnd.h"

#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"

CRightSplitterWnd::CRightSplitterWnd(QWidget* parent) : CViewChanger(parent) {
  // Only the user's drag counts: a split the program makes keeps the remembered height.
  connect(this, &QSplitter::splitterMoved, this, [](int pos, int index) {
    if (index == 1) GetPositionOpt().RghtSpltYSize = pos;
  });
}
