/*
 * Answers an item's value from the component manager's counters and lets a write clear them. Read
 * and Write both ask the base tag first and step in only when it answers OPC_E_INVALID_PID for key
 * 0; every other result of the base is passed on unchanged.
 */
#include "runtime/core/tags/OPCInternalCounterTag.h"

#include "opc/opcda.h"
#include "runtime/core/scheduling/FileTimeClock.h"

namespace {

constexpr WORD kQualityGood = 0xC0;

}  // namespace

STDMETHODIMP COPCInternalCounterTag::Read(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality,
                                          VARIANT* value) {
  const HRESULT hr = COPCTag::Read(context, key, timeStamp, quality, value);
  if (hr != OPC_E_INVALID_PID || key != 0) return hr;
  if (!m_manager) return E_FAIL;
  const LONG id = m_counterId;
  VariantClear(value);
  HRESULT read = S_OK;
  if (id == kCounterClearedTime) {
    DATE cleared = 0;
    read = m_manager->get_CountersClearedDateTime(&cleared);
    value->vt = VT_DATE;
    value->date = cleared;
  } else {
    ULONG counter = 0;
    read = m_manager->get_Counter(id, &counter);
    // VT_UI4 as the leaf's canonical type, not VT_I4: a counter past 2^31 would read negative and
    // fail its conversion to the canonical type.
    value->vt = VT_UI4;
    value->ulVal = counter;
  }
  // The type was set before the result was checked, so a failure empties the value again; quality
  // and time stamp are not set here.
  if (FAILED(read)) {
    VariantClear(value);
    return read;
  }
  *quality = kQualityGood;
  return GetCurrentFileTime(timeStamp);
}

STDMETHODIMP COPCInternalCounterTag::Write(IUnknown* context, DWORD key, FILETIME timeStamp, WORD quality,
                                           const VARIANT* value) {
  const HRESULT hr = COPCTag::Write(context, key, timeStamp, quality, value);
  if (hr != OPC_E_INVALID_PID || key != 0) return hr;
  return m_manager ? m_manager->ClearCounters() : E_FAIL;
}

STDMETHODIMP COPCInternalCounterTag::BindCounterLeaf(IUnknown* object) {
  // Released first because CComPtr's operator& expects an empty pointer. A null object, or one
  // without the interface, leaves it empty, and Read then answers E_FAIL where the base has no
  // answer.
  m_manager.Release();
  if (object != nullptr) object->QueryInterface(&m_manager);
  return S_OK;
}

STDMETHODIMP COPCInternalCounterTag::SetCounterId(LONG id) {
  m_counterId = id;
  return S_OK;
}
