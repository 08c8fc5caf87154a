#pragma once
// Where the configurator's options live: the current user's profile of the application
// (HKEY_CURRENT_USER\Software\<registry key>\<profile name>) and its machine counterpart under
// HKEY_LOCAL_MACHINE, with the registry key and the profile name the application holds at the
// time of the call. The machine functions read without creating keys: a missing key or value
// reads as the default, and so does a text stored as another type (its bytes would be read as
// characters); a number is any value of four bytes.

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
