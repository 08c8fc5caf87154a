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

#include "runtime/core/IKeldaComponent.h"

inline constexpr DWORD kTraceLevelCall = 100;
inline constexpr DWORD kTraceLevelSuccessCode = 150;
inline constexpr DWORD kTraceLevelFailure = 200;

// The level of a "Leaving " line for a result.
inline DWORD LeavingTraceLevel(HRESULT hr) {
  if (hr < 0) return kTraceLevelFailure;
  return hr > 0 ? kTraceLevelSuccessCode : kTraceLevelCall;
}

void TraceEntering(IKeldaComponent* component, LPCWSTR traceName);
void TraceLeaving(IKeldaComponent* component, LPCWSTR traceName, HRESULT hr);

template <class Body>
HRESULT TracedCall(IKeldaComponent* component, LPCWSTR traceName, Body&& body) {
  TraceEntering(component, traceName);
  const HRESULT hr = std::forward<Body>(body)();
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

// A call into a client sink: counts it, traces "Calling <name>" at level 100 and makes the call;
// the call's result is not traced.
template <class Call>
HRESULT CallClient(IKeldaComponent* component, DWORD counterId, LPCWSTR traceName, Call&& call) {
  if (component != nullptr) {
    component->CountCall(counterId);
    component->Trace((std::wstring(L"Calling ") + traceName).c_str(), kTraceLevelCall);
  }
  CClientCallScope scope;
  return std::forward<Call>(call)();
}
