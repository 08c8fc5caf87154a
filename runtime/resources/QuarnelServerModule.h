#pragma once
// The runtime program's module: the object map of its three creatable classes (DA server, A&E
// server, manager), its registration and the start-up of the main function.
//
// Command line: "RegServer", "UnregServer", "RegServerPerUser" and "UnregServerPerUser" after "-"
// or "/" (whole words, any case) register or unregister the program and end it with the result;
// the per-user switches write below HKEY_CURRENT_USER\Software\Classes and leave the trace source
// alone. Anything else runs the server until the idle monitor or PostQuit ends it.

#include "platform/kernel/types.h"

// The main function of the program (the command line without the program's name); its exit code.
int QuarnelWinMain(LPCSTR commandLine);

// Ends a running server orderly (SIGTERM and SIGINT come here): as a service's stop, it first tells
// the clients (ShutdownRequest) and disconnects their objects after the pause it gives them, while
// their connections still serve; safe from any thread.
void QuarnelPostQuit();

// Replaces the idle time-out (5000 ms) and the pause after revoking the class objects (1000 ms).
void QuarnelSetIdleTimes(DWORD idleTimeout, DWORD revokePause);
