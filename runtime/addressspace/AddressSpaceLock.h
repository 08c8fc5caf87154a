#pragma once
// The one process-wide lock of every address space's tree: names, ids, flags, links, child maps
// and leaf data of every node. Re-entrant for the thread that holds it, so recursive node
// operations take it again freely. Node operations take it each for themselves; no caller holds it
// across a whole browse or item-ID resolution.

#include "platform/kernel/sync.h"

CRITICAL_SECTION* GetAddressSpaceLock();
