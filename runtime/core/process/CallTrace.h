#pragma once
// How every published OPC method and every call into a client sink is traced and counted.
//
//   STDMETHODIMP COPCServer::GetStatus(OPCSERVERSTATUS** status) {
//     return TracedCall(m_component, L"IOPCServer::GetStatus", [&] { return _GetStatus(status); });
//   }
//
// The entry step writes "Entering <name>" at level 100 and "Leaving <name>" with the result as the
// element "HRESULT" at 100 (S_OK), 150 (another success code) or 200 (a failure); without a
// component it writes nothing. The body counts its call itself, before it checks anything.

#include <atomic>
#include <string>
#include <utility>

#include "runtime/core/process/IKeldaComponent.h"

inline constexpr DWORD kTraceLevelCall = 100;
inline constexpr DWORD kTraceLevelSuccessCode = 150;
inline constexpr DWORD kTraceLevelFailure = 200;

// The level of a "Leaving " line for a result.
inline DWORD LeavingTraceLevel(HRESULT hr) {
  if (hr < 0) return kTraceLevelFailure;
  return hr > 0 ? kTraceLevelSuccessCode : kTraceLevelCall;
}

// Whether the component writes lines of this level; false without a component.
inline bool IsTraced(IKeldaComponent* component, DWORD level) {
  return component != nullptr && component->IsTraced(level) == S_OK;
}

// Write "<prefix><name>" at level 100 and the "Leaving " line; the caller has found the level traced.
void TraceCallLine(IKeldaComponent* component, LPCWSTR prefix, LPCWSTR traceName);
void TraceLeaving(IKeldaComponent* component, LPCWSTR traceName, HRESULT hr);

// The level is asked before any text is built, once for both lines when the result is S_OK.
template <class Body>
HRESULT TracedCall(IKeldaComponent* component, LPCWSTR traceName, Body&& body) {
  const bool entering = IsTraced(component, kTraceLevelCall);
  if (entering) TraceCallLine(component, L"Entering ", traceName);
  const HRESULT hr = std::forward<Body>(body)();
  const DWORD leavingLevel = LeavingTraceLevel(hr);
  if (leavingLevel == kTraceLevelCall ? entering : IsTraced(component, leavingLevel))
    TraceLeaving(component, traceName, hr);
  return hr;
}

// Marks a call into a client sink for as long as it lives. While any such call runs, a client may
// be blocked in it, so the runtime must not stop on a thread that would wait for it.
class CClientCallScope {
 public:
  CClientCallScope();
  ~CClientCallScope();
  CClientCallScope(const CClientCallScope&) = delete;
  CClientCallScope& operator=(const CClientCallScope&) = delete;
};

// Calls into client sinks running now, in the whole process.
DWORD GetClientCallsInProgress();

// A sink answering this belongs to a client that is gone (its process died, its machine cannot be
// reached): the sink is dropped, as no later call could reach it either.
inline bool IsClientGone(HRESULT hr) {
  return hr == RPC_E_DISCONNECTED || hr == CO_E_OBJNOTCONNECTED || hr == RPC_S_SERVER_UNAVAILABLE ||
         hr == RPC_E_TIMEOUT;
}

// A call into a client sink: counts it, traces "Calling <name>" at level 100 and makes the call;
// the call's result is not traced.
template <class Call>
HRESULT CallClient(IKeldaComponent* component, DWORD counterId, LPCWSTR traceName, Call&& call) {
  if (component != nullptr) component->CountCall(counterId);
  if (IsTraced(component, kTraceLevelCall)) TraceCallLine(component, L"Calling ", traceName);
  CClientCallScope scope;
  return std::forward<Call>(call)();
}
