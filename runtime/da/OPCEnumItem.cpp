/*
 * Hands out the attributes of a fixed list of items in client-owned arrays, from a position that
 * Next and Skip move and Reset puts back to 0. The public methods trace the call and pass it to a
 * body that counts it and then holds the lock while it works. The owner fills the object through
 * the setters first: the items before the position, because SetItems resets it, and the group
 * before a Clone, because the group makes the copy.
 */
#include "runtime/da/OPCEnumItem.h"

#include <algorithm>

#include "platform/com/objbase.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/EnumPosition.h"

namespace {

enum : DWORD {
  kCountNext = 149,
  kCountSkip = 150,
  kCountReset = 151,
  kCountClone = 152,
};

}  // namespace

COPCEnumItem::COPCEnumItem() { InitializeCriticalSection(&m_lock); }

COPCEnumItem::~COPCEnumItem() { DeleteCriticalSection(&m_lock); }

IKeldaComponent* COPCEnumItem::Component() {
  CReadLock lock(&m_lock);
  return m_component;
}

void COPCEnumItem::Count(DWORD counterId) {
  if (IKeldaComponent* component = Component()) component->CountCall(counterId);
}

STDMETHODIMP COPCEnumItem::Next(ULONG celt, OPCITEMATTRIBUTES** ppItemArray, ULONG* pceltFetched) {
  return TracedCall(Component(), L"IEnumOPCItemAttributes::Next",
                    [&] { return _Next(celt, ppItemArray, pceltFetched); });
}

STDMETHODIMP COPCEnumItem::Skip(ULONG celt) {
  return TracedCall(Component(), L"IEnumOPCItemAttributes::Skip", [&] { return _Skip(celt); });
}

STDMETHODIMP COPCEnumItem::Reset() {
  return TracedCall(Component(), L"IEnumOPCItemAttributes::Reset", [&] { return _Reset(); });
}

STDMETHODIMP COPCEnumItem::Clone(IEnumOPCItemAttributes** ppEnumItemAttributes) {
  return TracedCall(Component(), L"IEnumOPCItemAttributes::Clone", [&] { return _Clone(ppEnumItemAttributes); });
}

HRESULT COPCEnumItem::_Next(ULONG count, OPCITEMATTRIBUTES** attributes, ULONG* fetched) {
  Count(kCountNext);
  CWriteLock lock(&m_lock);
  if (fetched != nullptr) *fetched = 0;
  if (attributes == nullptr) return E_INVALIDARG;
  *attributes = nullptr;
  const auto total = static_cast<DWORD>(m_items.size());
  // With 10 items and position 8, a count of 50 takes min(50, 10 - 8) = 2. A position past the
  // end, which SetPosition accepts, is cut to the total and takes 0 instead of wrapping around.
  const DWORD taken = std::min<DWORD>(count, total - std::min(m_position, total));
  // Room for the items that remain, not for the count asked: a count far beyond them (a client
  // asking for everything) would otherwise fail for want of memory it never needs. Nothing to
  // hand out still gives an (empty) array.
  auto* array = static_cast<OPCITEMATTRIBUTES*>(CoTaskMemAlloc(sizeof(OPCITEMATTRIBUTES) * taken));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (DWORD filled = 0; filled < taken; ++filled) {
    const HRESULT hr = m_items[m_position++]->GetAttributes(&array[filled]);
    if (FAILED(hr)) {
      // The elements before the failing one are freed with what they point to, then the array
      // itself. The client is left with the null array and the fetched count of 0 set at the
      // start.
      for (DWORD index = 0; index < filled; ++index) FreeItemAttributes(&array[index]);
      CoTaskMemFree(array);
      return hr;
    }
  }
  *attributes = array;
  if (fetched != nullptr) *fetched = taken;
  // S_FALSE tells the client that the list ended before its count was met; asking for 0 gives
  // S_OK.
  return taken == count ? S_OK : S_FALSE;
}

HRESULT COPCEnumItem::_Skip(ULONG count) {
  Count(kCountSkip);
  CWriteLock lock(&m_lock);
  return SkipWithin(static_cast<DWORD>(m_items.size()), count, &m_position);
}

HRESULT COPCEnumItem::_Reset() {
  Count(kCountReset);
  CWriteLock lock(&m_lock);
  m_position = 0;
  return S_OK;
}

HRESULT COPCEnumItem::_Clone(IEnumOPCItemAttributes** clone) {
  Count(kCountClone);
  if (clone == nullptr) return E_INVALIDARG;
  *clone = nullptr;
  CWriteLock lock(&m_lock);
  // The group is the factory of the copy, so an enumerator that was not given one cannot be
  // cloned.
  if (!m_group) return E_FAIL;
  CComPtr<IKeldaEnumItem> created;
  HRESULT hr = m_group->CreateItemEnumerator(&created);
  if (SUCCEEDED(hr)) hr = created->SetGroup(m_group);
  if (SUCCEEDED(hr)) hr = created->SetComponent(m_component);
  if (SUCCEEDED(hr)) {
    std::vector<IKeldaDAItem*> items(m_items.begin(), m_items.end());
    hr = created->SetItems(static_cast<DWORD>(items.size()), items.data());
  }
  // Has to follow SetItems, which starts the copy at 0; the clone then goes on where this one
  // stands.
  if (SUCCEEDED(hr)) hr = created->SetPosition(m_position);
  if (SUCCEEDED(hr)) hr = created->QueryInterface(IID_IEnumOPCItemAttributes, reinterpret_cast<void**>(clone));
  return hr;
}

STDMETHODIMP COPCEnumItem::SetItems(DWORD count, IKeldaDAItem* const* items) {
  if (count != 0 && items == nullptr) return E_INVALIDARG;
  // Declared before the lock, so it is destroyed after it: dropping the last reference to an item
  // then runs its destructor outside the lock. The new references are taken before the lock as
  // well.
  std::vector<CComPtr<IKeldaDAItem>> snapshot;
  try {
    snapshot.assign(items, items + count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  CWriteLock lock(&m_lock);
  m_items.swap(snapshot);
  m_position = 0;
  return S_OK;  // the old snapshot goes with the local, after the lock is left
}

STDMETHODIMP COPCEnumItem::SetPosition(DWORD position) {
  CWriteLock lock(&m_lock);
  m_position = position;
  return S_OK;
}

STDMETHODIMP COPCEnumItem::SetGroup(IKeldaDAGroup* group) {
  CWriteLock lock(&m_lock);
  m_group = group;
  return S_OK;
}

STDMETHODIMP COPCEnumItem::SetComponent(IKeldaComponent* component) {
  CWriteLock lock(&m_lock);
  m_component = component;
  return S_OK;
}
