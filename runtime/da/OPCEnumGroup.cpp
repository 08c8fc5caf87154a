/*
 * Hands out a fixed list of groups to a COM client, as pointers or as names. The two interface
 * objects at the end hold no state of their own: a call there goes through EnumCall, which traces
 * and counts it, to a shared body on the owner. The bodies read and move one position under the
 * owner's lock, so a Next on one interface also advances the other. The list has to be set before
 * the position, since SetGroups starts again at 0, and Next fails until a scope has been set.
 */
#include "runtime/da/OPCEnumGroup.h"

#include <algorithm>

#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/EnumPosition.h"

namespace {

// The first of the four call counters (Next, Skip, Reset, Clone) of each interface.
constexpr DWORD kCountEnumUnknown = 78;
constexpr DWORD kCountEnumString = 82;
// Offsets from a base above: a Clone counts under 78 + 3 = 81 for IEnumUnknown and under 82 + 3 =
// 85 for IEnumString.
enum : DWORD { kNext, kSkip, kReset, kClone };

// The second character is read only when the first is a dollar sign, so an empty name is not read
// past its terminator.
bool IsHiddenName(LPCWSTR name) { return name != nullptr && name[0] == L'$' && name[1] == L'$'; }

// The count is taken before the body runs, so a call that the body refuses is counted too.
template <class Body>
HRESULT EnumCall(COPCEnumGroup* owner, DWORD counterId, LPCWSTR traceName, Body&& body) {
  IKeldaComponent* component = owner->Component();
  return TracedCall(component, traceName, [&] {
    owner->Count(counterId);
    return body();
  });
}

}  // namespace

COPCEnumGroup::COPCEnumGroup() { InitializeCriticalSection(&m_lock); }

COPCEnumGroup::~COPCEnumGroup() { DeleteCriticalSection(&m_lock); }

// The object holds the references on its cached tear-offs; they go here, before the destructor
// deletes the lock that calls through them take.
void COPCEnumGroup::FinalRelease() {
  m_asEnumUnknown.Release();
  m_asEnumString.Release();
}

IKeldaComponent* COPCEnumGroup::Component() {
  CReadLock lock(&m_lock);
  return m_component;
}

void COPCEnumGroup::Count(DWORD counterId) {
  if (IKeldaComponent* component = Component()) component->CountCall(counterId);
}

bool COPCEnumGroup::IsPublicScope() const { return m_scope == OPC_ENUM_PUBLIC_CONNECTIONS || m_scope == OPC_ENUM_PUBLIC; }

STDMETHODIMP COPCEnumGroup::SetServer(IKeldaServer* server) {
  CComPtr<IKeldaComponent> component;
  if (server != nullptr) server->GetComponent(&component);
  CWriteLock lock(&m_lock);
  m_server = server;
  m_component = component;
  return S_OK;
}

// Builds the new list aside and swaps it in at the end, so a group whose name cannot be read ends
// the call with the previous list and position untouched.
STDMETHODIMP COPCEnumGroup::SetGroups(DWORD count, IKeldaDAGroup* const* groups) {
  if (count != 0 && groups == nullptr) return E_INVALIDARG;
  std::vector<CComPtr<IKeldaDAGroup>> snapshot;
  try {
    snapshot.reserve(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (DWORD index = 0; index < count; ++index) {
    LPWSTR name = nullptr;
    const HRESULT hr = groups[index]->GetName(&name);
    const bool hidden = IsHiddenName(name);
    // Freed before the result is tested, so neither the failure return nor a hidden group leaks
    // the name.
    CoTaskMemFree(name);
    if (FAILED(hr)) return hr;
    if (!hidden) snapshot.emplace_back(groups[index]);
  }
  CWriteLock lock(&m_lock);
  m_groups.swap(snapshot);
  m_position = 0;
  return S_OK;  // the old snapshot goes with the local, after the lock is left
}

STDMETHODIMP COPCEnumGroup::SetPosition(DWORD position) {
  CWriteLock lock(&m_lock);
  m_position = position;
  return S_OK;
}

STDMETHODIMP COPCEnumGroup::SetScope(DWORD scope) {
  if (scope < OPC_ENUM_PRIVATE_CONNECTIONS || scope > OPC_ENUM_ALL) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  m_scope = scope;
  return S_OK;
}

HRESULT COPCEnumGroup::BeginNext(const void* array, ULONG* fetched, ULONG count, DWORD* available) {
  *available = 0;
  if (fetched != nullptr) *fetched = 0;
  if (array == nullptr) return E_INVALIDARG;
  if (m_scope < OPC_ENUM_PRIVATE_CONNECTIONS || m_scope > OPC_ENUM_ALL) return E_FAIL;
  // A public scope yields no groups: *available stays 0, and a Next for one or more answers
  // S_FALSE.
  if (IsPublicScope()) return S_OK;
  // With 5 groups and position 3, a count of 10 gives min(10, 5 - 3) = 2. At position 9 the inner
  // min gives 5 - 5 = 0, where a plain subtraction would wrap around.
  const auto total = static_cast<DWORD>(m_groups.size());
  *available = std::min<DWORD>(count, total - std::min(m_position, total));
  return S_OK;
}

HRESULT COPCEnumGroup::NextGroups(ULONG count, IUnknown** groups, ULONG* fetched) {
  CWriteLock lock(&m_lock);
  DWORD taken = 0;
  const HRESULT hr = BeginNext(groups, fetched, count, &taken);
  if (FAILED(hr)) return hr;
  for (DWORD index = 0; index < taken; ++index) {
    IKeldaDAGroup* group = m_groups[m_position++];
    // The caller owns this reference and has to release it; the list keeps its own.
    group->AddRef();
    groups[index] = group;
  }
  if (fetched != nullptr) *fetched = taken;
  return taken == count ? S_OK : S_FALSE;
}

HRESULT COPCEnumGroup::NextNames(ULONG count, LPOLESTR* names, ULONG* fetched) {
  CWriteLock lock(&m_lock);
  DWORD taken = 0;
  HRESULT hr = BeginNext(names, fetched, count, &taken);
  if (FAILED(hr)) return hr;
  for (DWORD index = 0; index < taken; ++index) {
    // Cleared first, so the clean-up below can free this entry even when GetName fails without
    // writing to it.
    names[index] = nullptr;
    hr = m_groups[m_position++]->GetName(&names[index]);
    if (FAILED(hr)) {
      for (DWORD done = 0; done <= index; ++done) {
        CoTaskMemFree(names[done]);
        names[done] = nullptr;
      }
      return hr;
    }
  }
  if (fetched != nullptr) *fetched = taken;
  return taken == count ? S_OK : S_FALSE;
}

HRESULT COPCEnumGroup::SkipBody(ULONG count) {
  CWriteLock lock(&m_lock);
  if (m_scope < OPC_ENUM_PRIVATE_CONNECTIONS || m_scope > OPC_ENUM_ALL || IsPublicScope()) {
    m_position += count;
    return S_OK;
  }
  return SkipWithin(static_cast<DWORD>(m_groups.size()), count, &m_position);
}

HRESULT COPCEnumGroup::ResetBody() {
  CWriteLock lock(&m_lock);
  m_position = 0;
  return S_OK;
}

// Asks the server for a fresh enumerator and fills it through its setters. The first failure ends
// the copy, and the local pointer drops what was made.
HRESULT COPCEnumGroup::CloneBody(REFIID riid, void** clone) {
  if (clone == nullptr) return E_INVALIDARG;
  *clone = nullptr;
  CWriteLock lock(&m_lock);
  if (!m_server) return E_FAIL;
  CComPtr<IKeldaEnumGroup> created;
  HRESULT hr = m_server->NewGroupEnumerator(&created);
  if (SUCCEEDED(hr)) hr = created->SetServer(m_server);
  if (SUCCEEDED(hr)) {
    std::vector<IKeldaDAGroup*> groups(m_groups.begin(), m_groups.end());
    hr = created->SetGroups(static_cast<DWORD>(groups.size()), groups.data());
  }
  // After SetGroups, which puts the position back to 0.
  if (SUCCEEDED(hr)) hr = created->SetPosition(m_position);
  // SetScope refuses 0, the value before a scope is set, so an enumerator without a scope can
  // still be cloned.
  if (SUCCEEDED(hr) && m_scope != 0) hr = created->SetScope(m_scope);
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, clone);
  return hr;
}

// IEnumUnknown

STDMETHODIMP COPCEnumGroupAsIEnumUnknown::Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) {
  return EnumCall(m_pOwner, kCountEnumUnknown + kNext, L"IEnumUnknown::Next",
                  [&] { return m_pOwner->NextGroups(celt, rgelt, pceltFetched); });
}

STDMETHODIMP COPCEnumGroupAsIEnumUnknown::Skip(ULONG celt) {
  return EnumCall(m_pOwner, kCountEnumUnknown + kSkip, L"IEnumUnknown::Skip",
                  [&] { return m_pOwner->SkipBody(celt); });
}

STDMETHODIMP COPCEnumGroupAsIEnumUnknown::Reset() {
  return EnumCall(m_pOwner, kCountEnumUnknown + kReset, L"IEnumUnknown::Reset", [&] { return m_pOwner->ResetBody(); });
}

STDMETHODIMP COPCEnumGroupAsIEnumUnknown::Clone(IEnumUnknown** ppenum) {
  return EnumCall(m_pOwner, kCountEnumUnknown + kClone, L"IEnumUnknown::Clone",
                  [&] { return m_pOwner->CloneBody(IID_IEnumUnknown, reinterpret_cast<void**>(ppenum)); });
}

// IEnumString

STDMETHODIMP COPCEnumGroupAsIEnumString::Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) {
  return EnumCall(m_pOwner, kCountEnumString + kNext, L"IEnumString::Next",
                  [&] { return m_pOwner->NextNames(celt, rgelt, pceltFetched); });
}

STDMETHODIMP COPCEnumGroupAsIEnumString::Skip(ULONG celt) {
  return EnumCall(m_pOwner, kCountEnumString + kSkip, L"IEnumString::Skip", [&] { return m_pOwner->SkipBody(celt); });
}

STDMETHODIMP COPCEnumGroupAsIEnumString::Reset() {
  return EnumCall(m_pOwner, kCountEnumString + kReset, L"IEnumString::Reset", [&] { return m_pOwner->ResetBody(); });
}

STDMETHODIMP COPCEnumGroupAsIEnumString::Clone(IEnumString** ppenum) {
  return EnumCall(m_pOwner, kCountEnumString + kClone, L"IEnumString::Clone",
                  [&] { return m_pOwner->CloneBody(IID_IEnumString, reinterpret_cast<void**>(ppenum)); });
}
