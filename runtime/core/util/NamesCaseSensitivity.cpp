/*
 * Keeps one process-wide setting in a relaxed atomic, so reads never tear but order no other
 * memory.
 */
#include "runtime/core/util/NamesCaseSensitivity.h"

#include <atomic>

namespace {
std::atomic<DWORD> g_namesCaseSensitive{0};
}  // namespace

void SetNamesCaseSensitive(DWORD flag) { g_namesCaseSensitive.store(flag, std::memory_order_relaxed); }

DWORD GetNamesCaseSensitive() { return g_namesCaseSensitive.load(std::memory_order_relaxed); }
