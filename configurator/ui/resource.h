#pragma once
// The configurator's resource ids: menus, dialogs, pictures and its own strings.

#include "platform/kernel/types.h"

inline constexpr UINT IDR_MAINFRAME = 128;  // menu, frame title and document strings, program icon
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDP_OLE_INIT_FAILED = 101;
inline constexpr UINT IDB_SPLASH = 24577;

// The program's version as the About box and the splash picture show it.
inline constexpr const wchar_t* kVersionText = L"Version 1.0";
