#include "configurator/ui/MainFrame.h"

#include <QToolBar>

#include "configurator/ui/MonitorView.h"
#include "configurator/ui/Pictures.h"
#include "configurator/ui/QuarnelConfiguratorView.h"
#include "configurator/ui/resource.h"
#include "platform/ui/core/framework.h"

namespace {

// The first four are the New menu's object kinds.
const COPCMainFrame::ToolButton kDataButtons[] = {
    {ID_NEW_PORT, L"New Port"},
    {ID_NEW_DEVICE, L"New Device"},
    {ID_NEW_FOLDER, L"New Folder"},
    {ID_NEW_DATA_ITEM, L"New Data Item"},
    {ID_SEPARATOR, nullptr},
    {ID_EDIT_MULTIPLY, L"Multiply"},
    {ID_SEPARATOR, nullptr},
    {ID_EDIT_DELETE, L"Delete"},
};

}  // namespace

CMainFrame::CMainFrame() {
  setWindowIcon(LoadBitmapResource(IDR_MAINFRAME));
}

void CMainFrame::CreateToolBars() {
  COPCMainFrame::CreateToolBars();
  m_pDataBar = MakeToolBar(ID_VIEW_DATA_MANIPULATION, L"Data Manipulation Buttons", kDataButtons);
  m_pDataBar->hide();
  MapBarToggle(ID_VIEW_DATA_MANIPULATION, m_pDataBar);
}

const CViewClass* CMainFrame::GetListViewClass() const { return ViewClassOf<CQuarnelConfiguratorView>(); }

const CViewClass* CMainFrame::GetMonitorViewClass() const { return ViewClassOf<CMonitorView>(); }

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
      CMenuItem::Popup(L"&View",
                       {
                           CMenuItem::Popup(L"Toolbars",
                                            {
                                                CMenuItem::Command(ID_VIEW_TOOLBAR, L"&Standard Buttons"),
                                                CMenuItem::Command(ID_VIEW_DATA_MANIPULATION,
                                                                   L"&Data Manipulation Buttons"),
                                            }),
                           CMenuItem::Command(ID_VIEW_STATUS_BAR, L"&Status Bar"),
                       }),
      CMenuItem::Popup(L"&Help", {CMenuItem::Command(ID_APP_ABOUT, L"&About Application...")}),
  };
}
