#pragma once
// Switches of the program's command line: the words that follow a "-" or "/", each ending at a
// blank, a tab or the end, compared whole and without regard to case.

#include <initializer_list>
#include <string>

#include "platform/kernel/types.h"

// The index in switches of the first switch of the command line that is one of them; -1 when none.
int FindFirstSwitch(LPCSTR commandLine, std::initializer_list<LPCSTR> switches);
// The word after the switch name (up to the next blank); false when the switch is absent or has none.
bool FindSwitchArgument(LPCSTR commandLine, LPCSTR name, std::string* argument);
