/*
 * Hands out deep copies of a fixed set of advise entries, one position moving over them. Create
 * fills the entries before anyone else sees the object, and afterwards only the position changes,
 * under the lock. Clone goes back through Create with the current position.
 */
#include "runtime/da/EnumSTATDATA.h"

#include <algorithm>

#include "platform/com/ComEnum.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/WriteLock.h"

CEnumSTATDATA::CEnumSTATDATA() { InitializeCriticalSection(&m_lock); }

CEnumSTATDATA::~CEnumSTATDATA() {
  for (STATDATA& entry : m_entries) _CopyStatData::destroy(&entry);
  DeleteCriticalSection(&m_lock);
}

HRESULT CEnumSTATDATA::Create(const STATDATA* entries, size_t count, size_t position, IEnumSTATDATA* source,
                              IEnumSTATDATA** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  CComObject<CEnumSTATDATA>* made = nullptr;
  HRESULT hr = CComObject<CEnumSTATDATA>::CreateInstance(&made);
  if (FAILED(hr)) return hr;
  // Holds the new object from here on, so a failed copy below releases it and its destructor frees
  // the entries already stored.
  CComPtr<IEnumSTATDATA> held(made);
  made->m_entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    STATDATA copy{};
    hr = _CopyStatData::copy(&copy, &entries[i]);
    if (FAILED(hr)) return hr;
    made->m_entries.push_back(copy);
  }
  // Capping at count keeps size minus position from wrapping below zero in Next and Skip.
  made->m_position = std::min(position, count);
  made->m_source = source;
  *enumerator = held.Detach();
  return S_OK;
}

STDMETHODIMP CEnumSTATDATA::Next(ULONG celt, STATDATA* rgelt, ULONG* pceltFetched) {
  if (pceltFetched != nullptr) *pceltFetched = 0;
  // The fetched count may be omitted only for a single element, where S_OK or S_FALSE already
  // tells the result.
  if (rgelt == nullptr || (celt != 1 && pceltFetched == nullptr)) return E_POINTER;
  CWriteLock lock(&m_lock);
  // Only what remains is ever copied, whatever count the client asks for.
  const ULONG available = static_cast<ULONG>(std::min<size_t>(celt, m_entries.size() - m_position));
  for (ULONG i = 0; i < available; ++i) {
    const HRESULT hr = _CopyStatData::copy(&rgelt[i], &m_entries[m_position + i]);
    if (FAILED(hr)) {
      // Undoes the copies made so far; the position has not moved, so the same elements can be
      // asked for again.
      for (ULONG j = 0; j < i; ++j) _CopyStatData::destroy(&rgelt[j]);
      return hr;
    }
  }
  m_position += available;
  if (pceltFetched != nullptr) *pceltFetched = available;
  // With 5 entries at position 3, asking for 4 copies 2, moves to 5 and answers S_FALSE.
  return available == celt ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumSTATDATA::Skip(ULONG celt) {
  CWriteLock lock(&m_lock);
  const size_t remaining = m_entries.size() - m_position;
  m_position += std::min<size_t>(celt, remaining);
  return celt <= remaining ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumSTATDATA::Reset() {
  CWriteLock lock(&m_lock);
  m_position = 0;
  return S_OK;
}

STDMETHODIMP CEnumSTATDATA::Clone(IEnumSTATDATA** ppenum) {
  if (ppenum == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  return Create(m_entries.data(), m_entries.size(), m_position, this, ppenum);
}
