#pragma once
// The message strings of the main window's commands, keyed by command id: the status-bar prompt,
// "\n", and the tooltip. The New menu's kinds and the dynamic entries have theirs from the menus.

// Adds them to the string table; once at start-up.
void AddCommandPrompts();
