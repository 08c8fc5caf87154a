#include "configurator/database/ISSHelper.h"

#include <algorithm>
#include <cstring>

#include "platform/com/objbase.h"

STDMETHODIMP CISSHelper::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_ISequentialStream) return E_NOINTERFACE;
  *ppv = static_cast<ISequentialStream*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP CISSHelper::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  if (cb == 0) return S_OK;
  const ULONG left = size_ - readPosition_;
  if (left == 0) return S_FALSE;
  const ULONG copied = std::min(cb, left);
  std::memcpy(pv, buffer_ + readPosition_, copied);
  readPosition_ += copied;
  if (pcbRead != nullptr) *pcbRead = copied;
  return copied == cb ? S_OK : S_FALSE;
}

STDMETHODIMP CISSHelper::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (cb == 0) return S_OK;
  auto* grown = static_cast<BYTE*>(CoTaskMemRealloc(buffer_, static_cast<SIZE_T>(size_) + cb));
  if (grown == nullptr) {
    Clear();
    return E_OUTOFMEMORY;
  }
  buffer_ = grown;
  size_ += cb;
  std::memcpy(buffer_ + writePosition_, pv, cb);
  writePosition_ += cb;
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return S_OK;
}

void CISSHelper::Clear() {
  CoTaskMemFree(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  refs_ = 0;
  readPosition_ = 0;
  writePosition_ = 0;
}
