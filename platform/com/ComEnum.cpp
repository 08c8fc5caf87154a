/*
 * Implements the copy policies for items that own memory or references. After a successful copy
 * the receiver owns its item independently of the source; destroy gives that up and nulls the
 * pointer, so a second destroy does nothing.
 */
#include "platform/com/ComEnum.h"

#include <cstring>
#include <cwchar>

HRESULT _CopyString::copy(LPOLESTR* to, const LPOLESTR* from) {
  *to = nullptr;
  if (*from == nullptr) return S_OK;
  const size_t bytes = (std::wcslen(*from) + 1) * sizeof(OLECHAR);
  auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (text == nullptr) return E_OUTOFMEMORY;
  std::memcpy(text, *from, bytes);
  *to = text;
  return S_OK;
}

void _CopyString::destroy(LPOLESTR* item) {
  CoTaskMemFree(*item);
  *item = nullptr;
}

HRESULT _CopyConnectData::copy(CONNECTDATA* to, const CONNECTDATA* from) {
  *to = *from;
  if (to->pUnk != nullptr) to->pUnk->AddRef();
  return S_OK;
}

void _CopyConnectData::destroy(CONNECTDATA* item) {
  if (item->pUnk != nullptr) item->pUnk->Release();
  item->pUnk = nullptr;
}

HRESULT _CopyFormatEtc::copy(FORMATETC* to, const FORMATETC* from) {
  *to = *from;
  // Cleared before the allocation: if that fails, the item must not keep the source's device,
  // which destroy would free.
  to->ptd = nullptr;
  if (from->ptd == nullptr) return S_OK;
  // The block holds at least a whole DVTARGETDEVICE, but no more than tdSize bytes are read from
  // the source.
  const DWORD bytes = from->ptd->tdSize < sizeof(DVTARGETDEVICE) ? sizeof(DVTARGETDEVICE) : from->ptd->tdSize;
  auto* device = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(bytes));
  if (device == nullptr) return E_OUTOFMEMORY;
  std::memcpy(device, from->ptd, from->ptd->tdSize < bytes ? from->ptd->tdSize : bytes);
  to->ptd = device;
  return S_OK;
}

void _CopyFormatEtc::destroy(FORMATETC* item) {
  CoTaskMemFree(item->ptd);
  item->ptd = nullptr;
}

HRESULT _CopyStatData::copy(STATDATA* to, const STATDATA* from) {
  *to = *from;
  const HRESULT hr = _CopyFormatEtc::copy(&to->formatetc, &from->formatetc);
  if (FAILED(hr)) {
    // The structure assignment copied this pointer without a reference, so a later destroy must
    // not find it.
    to->pAdvSink = nullptr;
    return hr;
  }
  if (to->pAdvSink != nullptr) to->pAdvSink->AddRef();
  return S_OK;
}

void _CopyStatData::destroy(STATDATA* item) {
  _CopyFormatEtc::destroy(&item->formatetc);
  if (item->pAdvSink != nullptr) item->pAdvSink->Release();
  item->pAdvSink = nullptr;
}
