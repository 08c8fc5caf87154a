#pragma once
// Where the configurator's options live: the current user's profile of the application
// (HKEY_CURRENT_USER\Software\<registry key>\<profile name>) and its machine counterpart under
// HKEY_LOCAL_MACHINE, with the registry key and the profile name the application holds at the
// time of the call. The machine functions read without creating keys: a missing key or value, or
// a value of another type (a number is a REG_DWORD), reads as the default.

#include <string>

#include "platform/kernel/types.h"
#include "platform/ui/core/ProfileStore.h"

CProfileStore UserProfile();
CProfileStore MachineProfile();

UINT GetMachineAppInt(LPCWSTR section, LPCWSTR entry, int defaultValue);
std::wstring GetMachineAppString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue);
BOOL WriteMachineAppInt(LPCWSTR section, LPCWSTR entry, int value);
// entry null deletes the section, value null the value (also a success when it did not exist).
BOOL WriteMachineAppString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
