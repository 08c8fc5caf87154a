/*
 * Supplies the application's own parts to the frame that COPCMainFrame runs: the view classes, the
 * main menu, the second toolbar and the options and language dialogs. The constructor registers
 * the view classes by name before the panes are made. The base class's OnCreateClient then asks
 * for the list view class, calls CreateToolBars and restores the stored bar state, in that order.
 * The menu is built as plain data in which a command is known by its id, and no handler is
 * attached to it here.
 */
#include "configurator/ui/frame/MainFrame.h"

#include <QToolBar>

#include "configurator/ui/forms/ConversionView.h"
#include "configurator/ui/forms/DataItemView.h"
#include "configurator/ui/forms/DeviceParametersView.h"
#include "configurator/ui/forms/DeviceView.h"
#include "configurator/ui/forms/DigitalAlarmView.h"
#include "configurator/ui/forms/Folder1View.h"
#include "configurator/ui/dialogs/LanguageListDlgEx.h"
#include "configurator/ui/app/LanguageResources.h"
#include "configurator/ui/forms/LimitAlarmView.h"
#include "configurator/ui/views/MonitorView.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/dialogs/OptionsSheet.h"
#include "configurator/ui/app/Pictures.h"
#include "configurator/ui/forms/PortView.h"
#include "configurator/ui/views/QuarnelConfiguratorView.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/forms/SignalView.h"
#include "configurator/ui/forms/Template2DataItemView.h"
#include "configurator/ui/forms/TemplateFolderRootView.h"
#include "configurator/ui/forms/TemplateFolderView.h"
#include "configurator/ui/app/resource.h"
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

// The CSV submenus list the same kinds; an import's id is its export's id + 9.
std::vector<CMenuItem> CsvMenu(UINT allId, UINT offset) {
  // Adding the offset turns an export id into its import id: 32794 + 9 gives 32803 for
  // Conversions, 32802 + 9 gives 32811 for Digital Alarms. The nine export ids run from 32794 to
  // 32802, so a smaller offset other than 0 would make the two submenus share ids. allId is used
  // as it is, without the offset.
  const auto item = [offset](UINT exportId, const wchar_t* text) { return CMenuItem::Command(exportId + offset, text); };
  return {
      CMenuItem::Command(allId, L"&All..."),
      CMenuItem::Separator(),
      item(32794, L"&Conversions..."),
      item(32795, L"&Device Parameters..."),
      item(32796, L"&Simulation Signals..."),
      item(32801, L"&Limit Alarms..."),
      item(32802, L"Di&gital Alarms..."),
      CMenuItem::Separator(),
      item(32797, L"&Ports..."),
      item(32798, L"D&evices..."),
      item(32799, L"&Folders..."),
      item(32800, L"D&ata Items..."),
  };
}

}  // namespace

CMainFrame::CMainFrame() {
  setWindowIcon(LoadBitmapResource(IDR_MAINFRAME));
  // The getters are virtual, but during this constructor a call reaches CMainFrame's version even
  // in an object of a derived class, so a subclass with another list or monitor view has to
  // register it itself.
  RegisterViewClass("CQuarnelConfiguratorView", GetListViewClass());
  RegisterViewClass("CMonitorView", GetMonitorViewClass());
  // The compiler does not tie the name string to the class beside it, so renaming a form class
  // leaves its string unchanged.
  RegisterViewClass("CPortView", ViewClassOf<CPortView>());
  RegisterViewClass("CDeviceView", ViewClassOf<CDeviceView>());
  RegisterViewClass("CFolder1View", ViewClassOf<CFolder1View>());
  RegisterViewClass("CTemplateFolderRootView", ViewClassOf<CTemplateFolderRootView>());
  RegisterViewClass("CTemplateFolderView", ViewClassOf<CTemplateFolderView>());
  RegisterViewClass("CDataItemView", ViewClassOf<CDataItemView>());
  RegisterViewClass("CTemplate2DataItemView", ViewClassOf<CTemplate2DataItemView>());
  RegisterViewClass("CDeviceParametersView", ViewClassOf<CDeviceParametersView>());
  RegisterViewClass("CConversionView", ViewClassOf<CConversionView>());
  RegisterViewClass("CSignalView", ViewClassOf<CSignalView>());
  RegisterViewClass("CLimitAlarmView", ViewClassOf<CLimitAlarmView>());
  RegisterViewClass("CDigitalAlarmView", ViewClassOf<CDigitalAlarmView>());
}

void CMainFrame::CreateToolBars() {
  // The base comes first: it makes the standard bar and the toggles for that bar and the status
  // bar, and the data bar then follows it in the top area.
  COPCMainFrame::CreateToolBars();
  // MakeToolBar turns the id into the bar's object name, by which Qt's restoreState finds a bar
  // again, so a changed id loses the stored position. A button whose command already has an action
  // shares that action; the others get one of their own.
  m_pDataBar = MakeToolBar(ID_VIEW_DATA_MANIPULATION, L"Data Manipulation Buttons", kDataButtons);
  // Hidden is only the starting state: OnCreateClient calls RestoreBarState after this method, and
  // a stored state that has the bar shown brings it back.
  m_pDataBar->hide();
  // The toggle keeps the pointer to the bar, so the bar must already be made here and must not be
  // replaced later.
  MapBarToggle(ID_VIEW_DATA_MANIPULATION, m_pDataBar);
}

BOOL CMainFrame::LoadLanguageResources(LCID requested, LCID& current) {
  // The :: picks the free function; without it the call would find this member again and recurse
  // without end.
  return ::LoadLanguageResources(requested, current);
}

BOOL CMainFrame::RunOptionsSheet() {
  COptionsSheet sheet(IDS_OPTIONS, this, 0);
  return sheet.EditSettings() == IDOK ? TRUE : FALSE;
}

BOOL CMainFrame::RunLanguageDialog(LCID& chosen) {
  CLanguageListDlgEx dialog(nullptr, GetUILanguage(), GetSettingsOpt().SaveRegSettings, CLanguageListDlgEx::kTemplateId);
  // chosen is written after OK alone, so on FALSE the caller still has the value it passed in.
  if (dialog.DoModal() != IDOK) return FALSE;
  chosen = dialog.GetSelectedLocale();
  return TRUE;
}

// The base class tells the panes on the right apart by this class: GetListView takes the one that
// is of its kind, GetDialogView the one that is not. A form derived from the list view would
// therefore be taken for the list.
const CViewClass* CMainFrame::GetListViewClass() const { return ViewClassOf<CQuarnelConfiguratorView>(); }

// ShowMonitorPane hands this to SplitRow, which opens no row when it gets null.
const CViewClass* CMainFrame::GetMonitorViewClass() const { return ViewClassOf<CMonitorView>(); }

const CViewClass* CMainFrame::GetFormViewClass() const { return ViewClassOf<CTagView>(); }

std::vector<CMenuItem> CMainFrame::LoadMenuResource(UINT resourceId) {
  // There is a menu for the main frame's id alone; another id gives an empty list, not an error.
  if (resourceId != IDR_MAINFRAME) return {};
  using M = CMenuItem;
  // The dynamic menus find their anchor in the finished menu by command id, so Sort by and
  // Show/hide columns have to stay plain commands: FindAnchor looks inside an item with a popup
  // but does not match the item. The text after a tab is only a label and binds no key here, so a
  // changed shortcut needs its label changed too. The CSV import offset is the difference between
  // the two Conversions ids.
  return {
      M::Popup(L"&File",
               {
                   M::Command(ID_FILE_NEW, L"&New\tCtrl+N"),
                   M::Command(ID_FILE_OPEN, L"&Open...\tCtrl+O"),
                   M::Command(ID_FILE_SAVE_AS, L"Save &As..."),
                   M::Command(ID_FILE_CONNECTION_PROPERTIES, L"&Connection Properties..."),
                   M::Separator(),
                   M::Command(ID_FILE_EXPORT_EMBEDDED, L"&Export (WinCE, Embedded WinNT)..."),
                   M::Separator(),
                   M::Popup(L"CSV Export", CsvMenu(ID_CSV_EXPORT_ALL, 0)),
                   M::Popup(L"CSV Import", CsvMenu(ID_CSV_IMPORT_ALL, ID_CSV_IMPORT_CONVERSIONS - ID_CSV_EXPORT_CONVERSIONS)),
                   M::Separator(),
                   M::Command(ID_XML_EXPORT, L"XML Export..."),
                   M::Command(ID_XML_EXPORT_SCHEMA, L"XML Export Schema..."),
                   M::Command(ID_XML_IMPORT, L"XML Import..."),
                   M::Command(ID_XML_VALIDATE, L"XML Validate..."),
                   M::Separator(),
                   M::Command(ID_FILE_MAKE_ACTIVE, L"&Make Active..."),
                   M::Separator(),
                   M::Command(ID_FILE_MRU_FILE1, L"Recent File"),
                   M::Separator(),
                   M::Command(ID_APP_EXIT, L"E&xit"),
               }),
      M::Popup(L"&Edit",
               {
                   M::Command(ID_EDIT_NEW, L"New"),
                   M::Separator(),
                   M::Command(ID_EDIT_RENAME, L"&Rename\tCtrl+R"),
                   M::Command(ID_EDIT_MULTIPLY, L"&Multiply...\tCtrl+M"),
                   M::Separator(),
                   M::Command(ID_EDIT_DELETE, L"&Delete\tCtrl+Del"),
                   M::Separator(),
                   M::Command(ID_EDIT_CUT, L"Cu&t\tCtrl+X"),
                   M::Command(ID_EDIT_COPY, L"&Copy\tCtrl+C"),
                   M::Command(ID_EDIT_PASTE, L"&Paste\tCtrl+V"),
                   M::Separator(),
                   M::Command(ID_EDIT_SELECT_ALL, L"&Select All\tCtrl+A"),
                   M::Command(ID_EDIT_INVERT_SELECTION, L"&Invert Selection"),
               }),
      M::Popup(L"&View",
               {
                   M::Popup(L"Toolbars",
                            {
                                M::Command(ID_VIEW_TOOLBAR, L"&Standard Buttons"),
                                M::Command(ID_VIEW_DATA_MANIPULATION, L"&Data Manipulation Buttons"),
                            }),
                   M::Command(ID_VIEW_STATUS_BAR, L"&Status Bar"),
                   M::Separator(),
                   M::Command(ID_VIEW_LARGEICON, L"Lar&ge Icons\tF7"),
                   M::Command(ID_VIEW_SMALLICON, L"Sm&all Icons\tF8"),
                   M::Command(ID_VIEW_LIST, L"&List\tF9"),
                   M::Command(ID_VIEW_DETAILS, L"&Details\tF10"),
                   M::Separator(),
                   M::Command(ID_DIALOG_VIEW, L"D&ialog view\tF11"),
                   M::Command(ID_MONITOR_VIEW, L"&Monitor view\tF12"),
                   M::Separator(),
                   M::Command(ID_VIEW_SORT_BY, L"Sort by"),
                   M::Command(ID_VIEW_SHOW_HIDE_COLUMNS, L"Show/hide columns"),
                   M::Separator(),
                   M::Command(ID_VIEW_SELECT_LANGUAGE, L"Select &Language..."),
                   M::Separator(),
                   M::Command(ID_GLOBAL_REFRESH, L"Global &Refresh\tF5"),
                   M::Command(ID_SUBTREE_REFRESH, L"S&ubtree Refresh\tCtrl+F5"),
               }),
      M::Popup(L"&Go",
               {
                   M::Command(ID_GO_BACK, L"&Back\tCtrl+Alt+Left Arrow"),
                   M::Command(ID_GO_FORWARD, L"&Forward\tCtrl+Alt+Right Arrow"),
                   M::Command(ID_GO_UP, L"&Up One Level"),
                   M::Separator(),
                   M::Command(ID_GO_NEXT_ITEM, L"&Next Item\tAlt+Down Arrow"),
                   M::Command(ID_GO_PREVIOUS_ITEM, L"&Previous Item\tAlt+Up Arrow"),
                   M::Command(ID_GO_EXPAND, L"E&xpand Item\tAlt+Right Arrow"),
                   M::Command(ID_GO_COLLAPSE, L"&Collapse Item\tAlt+Left Arrow"),
                   M::Separator(),
                   M::Command(ID_GO_PAGE_UP, L"P&age Up\tAlt+PgUp"),
                   M::Command(ID_GO_PAGE_DOWN, L"Page D&own\tAlt+PgDn"),
                   M::Separator(),
                   M::Command(ID_GO_HOME, L"&Home\tAlt+Home"),
                   M::Command(ID_GO_END, L"&End\tAlt+End"),
                   M::Separator(),
                   M::Command(ID_NEXT_PANE, L"Next Pane\tF6"),
                   M::Command(ID_PREV_PANE, L"Previous Pane\tShift+F6"),
               }),
      M::Popup(L"&Tools",
               {
                   M::Command(ID_TOOLS_OPTIONS, L"&Options..."),
                   M::Separator(),
                   M::Command(ID_TOOLS_COMPACT_REPAIR, L"&Compact/Repair Configuration Database..."),
               }),
      M::Popup(L"&Help",
               {
                   M::Command(ID_HELP_FINDER, L"&Help Topics"),
                   M::Separator(),
                   M::Command(ID_APP_ABOUT, L"&About Application..."),
               }),
  };
}
