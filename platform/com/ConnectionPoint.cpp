/*
 * Keeps the list of sinks connected to one connection point. Advise stores a sink under a fresh
 * cookie and Unadvise finds it again by that cookie. Snapshot copies the list under the lock, and
 * Enum builds its enumerator from such a copy, so the lock is not held while the enumerator is
 * made.
 */
#include "platform/com/ConnectionPoint.h"

#include <algorithm>

#include "platform/com/Cookie.h"

namespace platform::com {

HRESULT ConnectionList::Advise(IUnknown* sink, REFIID iid, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  // The sink is a client's object: asked before the lock is taken.
  CComPtr<IUnknown> typed;
  if (FAILED(sink->QueryInterface(iid, reinterpret_cast<void**>(&typed))) || !typed) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> guard(lock_);
  // The search for a free cookie and the insertion share one lock, so two callers can't pick the
  // same number. After 0xFFFFFFFF the next candidate is 1, or 2 if 1 is still connected.
  const DWORD next = NextCookie(lastCookie_, [this](DWORD candidate) {
    return std::any_of(connections_.begin(), connections_.end(),
                       [candidate](const CComConnection& c) { return c.dwCookie == candidate; });
  });
  connections_.push_back(CComConnection{std::move(typed), next});
  *cookie = next;
  return S_OK;
}

HRESULT ConnectionList::Unadvise(DWORD cookie) {
  // Declared before guard because locals are destroyed in reverse order: the mutex is unlocked
  // first.
  CComPtr<IUnknown> released;  // the sink's last reference may go: not under the lock
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->dwCookie != cookie) continue;
    released = std::move(it->pUnk);
    connections_.erase(it);
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

std::vector<CComConnection> ConnectionList::Snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_;
}

HRESULT ConnectionList::Enum(IEnumConnections** ppEnum) const {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  const std::vector<CComConnection> current = Snapshot();
  std::vector<CONNECTDATA> items;
  items.reserve(current.size());
  // These are bare pointers; current holds the references behind them until Create returns.
  for (const auto& connection : current) items.push_back(CONNECTDATA{connection.pUnk.p, connection.dwCookie});
  return CComEnumConnections::Create(items.data(), static_cast<ULONG>(items.size()), IID_IEnumConnections,
                                     reinterpret_cast<void**>(ppEnum));
}

}  // namespace platform::com
