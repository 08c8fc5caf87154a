#include "runtime/da/OPCServer.h"

#include <cwchar>

#include "platform/com/objbase.h"
#include "runtime/core/CallTrace.h"
#include "runtime/core/CoreUtils.h"
#include "runtime/core/Counters.h"

namespace {

enum EServerCounter : DWORD {
  kCountAddGroup = 44,
  kCountGetErrorString = 45,
  kCountGetGroupByName = 46,
  kCountGetStatus = 47,
  kCountRemoveGroup = 48,
  kCountCreateGroupEnumerator = 49,
};

}  // namespace

COPCInternalServer::COPCInternalServer() { ObjectCount(kObjectServer).Raise(); }

COPCInternalServer::~COPCInternalServer() { ObjectCount(kObjectServer).Lower(); }

HRESULT COPCInternalServer::FinalConstruct() {
  return AttachClient(kClientKindDA, L"COPCInternalServer::FinalConstruct");
}

void COPCInternalServer::FinalRelease() { DetachClient(); }

HRESULT COPCInternalServer::SendShutdownRequest(LPCWSTR reason) { return NotifyShutdown(GetConnectionPoint(), reason); }

HRESULT COPCInternalServer::NotYetOffered(DWORD counterId) {
  if (IKeldaComponent* component = m_client.Component()) component->CountCall(counterId);
  return E_NOTIMPL;
}

STDMETHODIMP COPCInternalServer::AddGroup(LPCWSTR, BOOL, DWORD, OPCHANDLE, LONG*, FLOAT*, DWORD, OPCHANDLE*, DWORD*,
                                          REFIID, LPUNKNOWN*) {
  return TracedCall(m_client.Component(), L"IOPCServer::AddGroup", [&] { return NotYetOffered(kCountAddGroup); });
}

STDMETHODIMP COPCInternalServer::GetErrorString(HRESULT, LCID, LPWSTR*) {
  return TracedCall(m_client.Component(), L"IOPCServer::GetErrorString",
                    [&] { return NotYetOffered(kCountGetErrorString); });
}

STDMETHODIMP COPCInternalServer::GetGroupByName(LPCWSTR, REFIID, LPUNKNOWN*) {
  return TracedCall(m_client.Component(), L"IOPCServer::GetGroupByName",
                    [&] { return NotYetOffered(kCountGetGroupByName); });
}

STDMETHODIMP COPCInternalServer::RemoveGroup(OPCHANDLE, BOOL) {
  return TracedCall(m_client.Component(), L"IOPCServer::RemoveGroup", [&] { return NotYetOffered(kCountRemoveGroup); });
}

STDMETHODIMP COPCInternalServer::CreateGroupEnumerator(OPCENUMSCOPE, REFIID, LPUNKNOWN*) {
  return TracedCall(m_client.Component(), L"IOPCServer::CreateGroupEnumerator",
                    [&] { return NotYetOffered(kCountCreateGroupEnumerator); });
}

STDMETHODIMP COPCInternalServer::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
  return TracedCall(m_client.Component(), L"IOPCServer::GetStatus", [&] { return _GetStatus(ppServerStatus); });
}

HRESULT COPCInternalServer::_GetStatus(OPCSERVERSTATUS** ppServerStatus) {
  IKeldaComponent* component = m_client.Component();
  component->CountCall(kCountGetStatus);
  if (ppServerStatus == nullptr) return E_INVALIDARG;
  *ppServerStatus = nullptr;
  auto* status = static_cast<OPCSERVERSTATUS*>(CoTaskMemAlloc(sizeof(OPCSERVERSTATUS)));
  if (status == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  *status = {};
  DWORD state = 0;
  HRESULT hr = component->GetStartTime(&status->ftStartTime);
  if (SUCCEEDED(hr)) hr = component->GetCurrentTime(&status->ftCurrentTime);
  if (SUCCEEDED(hr)) hr = component->GetServerState(&state);
  if (SUCCEEDED(hr)) hr = component->GetBandWidth(&status->dwBandWidth);
  if (SUCCEEDED(hr)) hr = component->GetVersion(&status->wMajorVersion, &status->wMinorVersion, &status->wBuildNumber);
  if (SUCCEEDED(hr)) hr = component->GetVendorInfo(&status->szVendorInfo);
  if (FAILED(hr)) {
    CoTaskMemFree(status);
    return hr;
  }
  status->dwServerState = static_cast<OPCSERVERSTATE>(state);
  *ppServerStatus = status;
  return S_OK;
}
