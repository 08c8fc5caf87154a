/*
 * Carries a read from Read through ReadChecked and GetValue to Produce, and a write from Write
 * through WriteChecked to SetValue. Derived classes override Produce, which runs with the lock
 * already held, and SetValue, which must take the lock itself.
 */
#include "runtime/core/signals/OPCSignalBaseType.h"

#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/util/ReadLock.h"

COPCSignalBaseType::COPCSignalBaseType() { InitializeCriticalSection(&m_lock); }

COPCSignalBaseType::~COPCSignalBaseType() { DeleteCriticalSection(&m_lock); }

STDMETHODIMP COPCSignalBaseType::Read(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  return ReadChecked(key, timeStamp, quality, value);
}

STDMETHODIMP COPCSignalBaseType::Write(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) {
  return WriteChecked(key, timeStamp, quality, value);
}

STDMETHODIMP COPCSignalBaseType::ReadChecked(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  // The key is tested first, so a nonzero key is refused even when the pointers are null.
  return key != 0 ? OPC_E_DEADBANDNOTSUPPORTED : GetValue(timeStamp, quality, value);
}

STDMETHODIMP COPCSignalBaseType::WriteChecked(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) {
  return key != 0 ? OPC_E_DEADBANDNOTSUPPORTED : SetValue(timeStamp, quality, value);
}

STDMETHODIMP COPCSignalBaseType::GetValue(FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  if (timeStamp == nullptr || quality == nullptr || value == nullptr) return E_POINTER;
  FILETIME now{};
  // Taken before the lock, so a read that has to wait carries the time at which it began.
  HRESULT hr = GetCurrentFileTime(&now);
  if (FAILED(hr)) return hr;
  WORD produced = 0;
  // Produce fills locals, so its failure leaves the caller's three outputs untouched.
  CComVariant result;
  {
    CReadLock lock(&m_lock);
    hr = Produce(&now, &produced, &result);
  }
  if (FAILED(hr)) return hr;
  // Handing over the value can fail, so time stamp and quality are written only after it.
  hr = result.Detach(value);
  if (FAILED(hr)) return hr;
  *timeStamp = now;
  *quality = produced;
  return S_OK;
}

STDMETHODIMP COPCSignalBaseType::SetValue(FILETIME, WORD, const VARIANT* value) {
  return value == nullptr ? E_POINTER : S_OK;
}

HRESULT COPCSignalBaseType::Produce(FILETIME*, WORD* quality, VARIANT*) {
  *quality = 0;
  return S_OK;
}

void SetSignalDouble(VARIANT* value, double x) {
  // Frees what value held, so it must be an initialised VARIANT.
  VariantClear(value);
  value->vt = VT_R8;
  value->dblVal = x;
}

void SetSignalCount(WORD* quality, VARIANT* value, LONG count) {
  *quality = kSignalQualityGood;
  VariantClear(value);
  value->vt = VT_I4;
  value->lVal = count;
}
