#pragma once
// The one process-wide lock of every address space's tree: names, ids, flags, links, child maps
// and leaf data of every node. Re-entrant for the thread that holds it, so recursive node
// operations take it again freely. Node operations take it each for themselves; no caller holds it
// across a whole browse or item-ID resolution.

#include <atomic>
#include <cstdint>

#include "platform/kernel/sync.h"

CRITICAL_SECTION* GetAddressSpaceLock();

// Raised, under the lock, by every change of the tree: a node's record id (a reload or a removal),
// its name, a branch's children or class branch, the root. A tag that saw the same number before
// has the same path ids and need not ask its nodes, which takes the lock once per node; a path
// resolved at the same number is still the one its item ID names. The tree's lock is one for the
// process, and so is this number.
std::atomic<std::uint64_t>& AddressSpaceChangeNumber();
// Called with the lock held.
void RaiseAddressSpaceChangeNumber();
