/*
 * Keeps a per-thread pointer to the current caller, not owned; each scope restores the previous
 * one, so nested calls unwind.
 */
#include "platform/dcom/DcomCaller.h"

namespace platform::dcom {

namespace {
thread_local const SDcomCaller* t_caller = nullptr;
}

const SDcomCaller* CurrentDcomCaller() { return t_caller; }

CDcomCallerScope::CDcomCallerScope(const SDcomCaller* caller) : previous_(t_caller) { t_caller = caller; }

CDcomCallerScope::~CDcomCallerScope() { t_caller = previous_; }

}  // namespace platform::dcom
