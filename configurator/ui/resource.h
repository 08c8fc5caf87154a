#pragma once
// The configurator's resource ids: menus, dialogs, pictures and its own strings.

#include "platform/kernel/types.h"

inline constexpr UINT IDR_MAINFRAME = 128;  // menu, frame title and document strings, program icon
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDP_OLE_INIT_FAILED = 101;
inline constexpr UINT IDB_SPLASH = 24577;

// The program's version as the About box and the splash picture show it.
inline constexpr const wchar_t* kVersionText = L"Version 1.0";

// The main window's bars, panes and the commands of their buttons.
inline constexpr UINT IDR_DATA_MANIPULATION = 148;  // the second toolbar
inline constexpr UINT ID_VIEW_DATA_MANIPULATION = 32815;
inline constexpr UINT ID_VIEW_TOOLBAR = 59392;
inline constexpr UINT ID_VIEW_STATUS_BAR = 59393;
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
inline constexpr UINT ID_NEW_PORT = 200;
inline constexpr UINT ID_NEW_DEVICE = 201;
inline constexpr UINT ID_NEW_DATA_ITEM = 203;
inline constexpr UINT ID_NEW_FOLDER = 40502;
