/*
 * Fixes the numbers by which the configurator's code asks for a picture, string, dialog, bar or
 * command, and holds no logic of its own. The constants are inline constexpr, so every source file
 * that includes the header shares one definition and can use the values in constant expressions
 * such as case labels. One number may serve two kinds of object, so what an id means depends on
 * the call it is passed to.
 */
#pragma once
// The configurator's resource ids: menus, dialogs, pictures and its own strings.

#include "platform/kernel/types.h"

// CAboutDlg takes its icon from this id too, so a new value has to reach the picture as well as
// the menu and strings that share it.
inline constexpr UINT IDR_MAINFRAME = 128;  // menu, frame title and document strings, program icon
inline constexpr UINT IDS_OPTIONS = 2004;     // the Options sheet's caption
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDP_OLE_INIT_FAILED = 101;
inline constexpr UINT IDB_SPLASH = 24577;
// The object pictures of the tree and the list, 16 and 32 pixels square, in one strip each.
inline constexpr UINT IDB_OBJECTS_SMALL = 131;
inline constexpr UINT IDB_OBJECTS_LARGE = 133;

// The main window's bars, panes and the commands of their buttons.
inline constexpr UINT IDR_DATA_MANIPULATION = 148;  // the second toolbar
inline constexpr UINT ID_VIEW_DATA_MANIPULATION = 32815;
inline constexpr UINT ID_VIEW_TOOLBAR = 59392;
inline constexpr UINT ID_VIEW_STATUS_BAR = 59393;
// 0xE800 is 59392, the value of ID_VIEW_TOOLBAR, and 0xE801 below is 59393, the value of
// ID_VIEW_STATUS_BAR. A bar and its view command thus share a number, and changing one of a pair
// alone would part them.
inline constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
inline constexpr UINT ID_SEPARATOR = 0;
inline constexpr UINT ID_INDICATOR_OBJECTS = 50236;
inline constexpr UINT ID_INDICATOR_CAPS = 59137;
inline constexpr UINT ID_INDICATOR_NUM = 59138;
inline constexpr UINT ID_INDICATOR_SCRL = 59139;
inline constexpr UINT ID_NEXT_PANE = 57680;
inline constexpr UINT ID_PREV_PANE = 57681;
inline constexpr UINT ID_EDIT_COPY = 57634;
inline constexpr UINT ID_EDIT_CUT = 57635;
inline constexpr UINT ID_EDIT_PASTE = 57637;
inline constexpr UINT ID_VIEW_SMALLICON = 59408;
inline constexpr UINT ID_VIEW_LARGEICON = 59409;
inline constexpr UINT ID_VIEW_LIST = 59410;
inline constexpr UINT ID_VIEW_DETAILS = 59411;
inline constexpr UINT ID_CSV_EXPORT_ALL = 32812;
inline constexpr UINT ID_CSV_IMPORT_ALL = 32813;
inline constexpr UINT ID_GO_BACK = 32886;
inline constexpr UINT ID_GO_FORWARD = 32887;
inline constexpr UINT ID_GO_UP = 40032;
inline constexpr UINT ID_GLOBAL_REFRESH = 40040;
inline constexpr UINT ID_DIALOG_VIEW = 40042;
inline constexpr UINT ID_MONITOR_VIEW = 40043;
inline constexpr UINT ID_EDIT_DELETE = 40000;
inline constexpr UINT ID_EDIT_MULTIPLY = 40001;
// The ids for new objects do not form one range: 200, 201 and 203 here and 207 further down, but
// 40500 to 40504 for the folder, alarms, conversion and signal. A range test has to cover both
// stretches.
inline constexpr UINT ID_NEW_PORT = 200;
inline constexpr UINT ID_NEW_DEVICE = 201;
inline constexpr UINT ID_NEW_DATA_ITEM = 203;
inline constexpr UINT ID_NEW_FOLDER = 40502;

// The main menu's and the key tables' other commands.
inline constexpr UINT ID_FILE_SAVE = 57603;
inline constexpr UINT ID_FILE_SAVE_AS = 57604;
inline constexpr UINT ID_HELP_FINDER = 57667;
inline constexpr UINT ID_HELP = 57670;
inline constexpr UINT ID_NEW_DEVICE_PARAMETERS = 207;
inline constexpr UINT ID_NEW_DIGITAL_ALARM = 40500;
inline constexpr UINT ID_NEW_LIMIT_ALARM = 40501;
inline constexpr UINT ID_NEW_CONVERSION = 40503;
inline constexpr UINT ID_NEW_SIGNAL = 40504;
inline constexpr UINT ID_EDIT_RENAME = 40002;
inline constexpr UINT ID_EDIT_DELETE_KEY = 40016;
inline constexpr UINT ID_EDIT_NEW = 40102;
inline constexpr UINT ID_EDIT_SELECT_ALL = 40105;
inline constexpr UINT ID_EDIT_INVERT_SELECTION = 40106;
inline constexpr UINT ID_VIEW_SORT_BY = 40100;
inline constexpr UINT ID_VIEW_SHOW_HIDE_COLUMNS = 40101;
inline constexpr UINT ID_VIEW_SELECT_LANGUAGE = 40110;
inline constexpr UINT ID_SUBTREE_REFRESH = 40041;
inline constexpr UINT ID_GO_NEXT_ITEM = 40030;
inline constexpr UINT ID_GO_PREVIOUS_ITEM = 40031;
inline constexpr UINT ID_GO_PAGE_UP = 40034;
inline constexpr UINT ID_GO_PAGE_DOWN = 40035;
inline constexpr UINT ID_GO_HOME = 40036;
inline constexpr UINT ID_GO_END = 40037;
inline constexpr UINT ID_GO_EXPAND = 40038;
inline constexpr UINT ID_GO_COLLAPSE = 40039;
inline constexpr UINT ID_FORM_RESET = 40201;
inline constexpr UINT ID_TOOLS_OPTIONS = 32820;
inline constexpr UINT ID_TOOLS_COMPACT_REPAIR = 40107;
inline constexpr UINT ID_FILE_CONNECTION_PROPERTIES = 40047;
inline constexpr UINT ID_FILE_EXPORT_EMBEDDED = 40046;
inline constexpr UINT ID_FILE_MAKE_ACTIVE = 40045;
inline constexpr UINT ID_XML_IMPORT = 40048;
inline constexpr UINT ID_XML_VALIDATE = 40049;
inline constexpr UINT ID_XML_EXPORT = 40050;
inline constexpr UINT ID_XML_EXPORT_SCHEMA = 40051;
// The CSV submenus: the export ids 32794..32802, the import ids 32803..32811 in the same order.
inline constexpr UINT ID_CSV_EXPORT_CONVERSIONS = 32794;
// Nine above its export twin: 32794 + 9 = 32803. The same step leads from each export id of the
// range to its import id, up to 32802 and 32811, so an id inserted into one range must be matched
// in the other.
inline constexpr UINT ID_CSV_IMPORT_CONVERSIONS = 32803;
