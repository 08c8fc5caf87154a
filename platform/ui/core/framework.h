#pragma once
// The application framework's fixed numbers: its command and string ids, the message-box styles
// and answers, and the input messages the pre-translation hook sees. Numbers as the system's
// resources use them, so that its tables of ids map one to one.

#include "platform/kernel/types.h"

// Commands the framework handles itself.
inline constexpr UINT ID_FILE_NEW = 0xE100;        // 57600
inline constexpr UINT ID_FILE_OPEN = 0xE101;       // 57601
inline constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;  // 57616: the recent-file entries, one id each
inline constexpr UINT ID_FILE_MRU_LAST = 0xE11F;   // 57631
inline constexpr UINT ID_APP_ABOUT = 0xE140;       // 57664
inline constexpr UINT ID_APP_EXIT = 0xE141;        // 57665

// The framework's own strings (the program may give its own text for them).
inline constexpr UINT AFX_IDS_APP_TITLE = 0xE000;  // 57344: the application's name
inline constexpr UINT AFX_IDS_OPENFILE = 0xF000;
inline constexpr UINT AFX_IDS_ALLFILTER = 0xF002;
inline constexpr UINT AFX_IDS_UNTITLED = 0xF003;
// The data exchange's refusals of a number box.
inline constexpr UINT AFX_IDP_PARSE_INT_RANGE = 0xF112;
inline constexpr UINT AFX_IDP_PARSE_UINT = 0xF117;

// Message boxes: buttons, icons and default button of the style, and the answers.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = MB_ICONERROR;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFMASK = 0xF00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The presses the pre-translation hook sees, by the messages they stand for (WM_NULL: none).
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
