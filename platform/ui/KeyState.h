#pragma once
// The state of the keyboard's lock keys, as the system's key state gives it: bit 0 of the answer is
// set while the key's lock is on. Known keys: VK_CAPITAL, VK_NUMLOCK and VK_SCROLL; any other key,
// and every key on a display that does not tell, reads 0.

#include <functional>

#include "platform/kernel/types.h"

inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;

SHORT GetKeyState(int virtualKey);

// Replaces where the state is read (tests stand in for the keyboard); answers the former source.
// An empty source reads the display again.
using KeyStateSource = std::function<SHORT(int virtualKey)>;
KeyStateSource SetKeyStateSource(KeyStateSource source);
