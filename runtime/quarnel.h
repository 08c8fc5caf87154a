#pragma once
// The runtime server's classes as a client names them, and its start-up inside another process.
//
// QuarnelStartInProcess registers the class objects of the DA server, the A&E server and the
// manager in the calling process exactly as the program does (multiple use, registered suspended
// and then resumed), without the program's wait and idle exit; clients then create them with
// CoCreateInstance by class id or by ProgID. QuarnelStopInProcess revokes them again and waits
// until a runtime stop that a release handed to a thread of its own has finished, and until every
// released event subscription has been deleted.

#include "opc/QuarnelClasses.h"
#include "platform/com/guid.h"
#include "schema/DatabaseIdentity.h"

// The application id that the three classes name: the configuration database's identity.
inline constexpr GUID APPID_Quarnel = kQuarnelDatabaseIdentity;
// The type library QuarnelLib.
inline constexpr GUID LIBID_QuarnelLib = {
    0x3F6A9C21, 0x5B7D, 0x4E18, {0x8C, 0x2A, 0x61, 0x0D, 0x94, 0xB7, 0x3E, 0x20}};

HRESULT QuarnelStartInProcess();
void QuarnelStopInProcess();
