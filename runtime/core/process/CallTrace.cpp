/*
 * Writes the trace lines around a call and counts running client sink calls in one process-wide
 * atomic, which the scope's destructor lowers on each way out.
 */
#include "runtime/core/process/CallTrace.h"

namespace {
std::atomic<DWORD> g_clientCalls{0};
}  // namespace

// component must not be null: IsTraced answers false for null before callers get here.
void TraceCallLine(IKeldaComponent* component, LPCWSTR prefix, LPCWSTR traceName) {
  component->Trace((std::wstring(prefix) + traceName).c_str(), kTraceLevelCall);
}

void TraceLeaving(IKeldaComponent* component, LPCWSTR traceName, HRESULT hr) {
  component->TraceHResult((std::wstring(L"Leaving ") + traceName).c_str(), LeavingTraceLevel(hr), hr);
}

CClientCallScope::CClientCallScope() { g_clientCalls.fetch_add(1, std::memory_order_acq_rel); }

CClientCallScope::~CClientCallScope() { g_clientCalls.fetch_sub(1, std::memory_order_acq_rel); }

DWORD GetClientCallsInProgress() { return g_clientCalls.load(std::memory_order_acquire); }
