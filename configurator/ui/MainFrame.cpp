#include "configurator/ui/MainFrame.h"

#include "configurator/ui/Pictures.h"
#include "configurator/ui/PositionOpt.h"
#include "configurator/ui/OptionSections.h"
#include "configurator/ui/resource.h"
#include "platform/ui/core/framework.h"

CMainFrame::CMainFrame() {
  setWindowIcon(LoadBitmapResource(IDR_MAINFRAME));
  const CPositionOpt& position = GetPositionOpt();
  setGeometry(position.XPos, position.YPos, position.XSize, position.YSize);
}

std::vector<CMenuItem> CMainFrame::LoadMenuResource(UINT resourceId) {
  if (resourceId != IDR_MAINFRAME) return {};
  return {
      CMenuItem::Popup(L"&File",
                       {
                           CMenuItem::Command(ID_FILE_NEW, L"&New\tCtrl+N"),
                           CMenuItem::Command(ID_FILE_OPEN, L"&Open...\tCtrl+O"),
                           CMenuItem::Separator(),
                           CMenuItem::Command(ID_FILE_MRU_FILE1, L"Recent File"),
                           CMenuItem::Separator(),
                           CMenuItem::Command(ID_APP_EXIT, L"E&xit"),
                       }),
      CMenuItem::Popup(L"&Help", {CMenuItem::Command(ID_APP_ABOUT, L"&About Application...")}),
  };
}
