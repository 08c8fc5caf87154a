/*
 * Lets tests run scanner and operation code without hardware or a real client. An operation asks
 * CFakeGroup for the item behind each handle, the item leads to a CDeviceTag, and that tag answers
 * from plain fields or stores what it was given. Tests set the public fields before a call and
 * read them after it; only the event list is filled under a lock.
 */
#pragma once
// Fakes around the device operations: a tag that stands for a device value (raw VT_I2 numbers,
// counted reads, recorded writes), a group that hands out items by server handle, and a scanner
// that records the events fired through it.

#include <map>
#include <string>
#include <vector>

#include "runtime/core/tags/IKeldaGroup.h"
#include "runtime/core/tags/IKeldaOperation.h"
#include "tests/runtime/core/tags/TagTestSupport.h"

namespace quarnel::test {

class CDeviceTag : public COPCTag {
 public:
  HRESULT ReadValue(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override {
    // Only key 0 counts as a device read; other keys take the base class path and leave
    // deviceReads alone.
    if (key != 0) return COPCTag::ReadValue(context, key, timeStamp, quality, value);
    ++deviceReads;
    *timeStamp = deviceTime;
    *quality = deviceQuality;
    // Frees what the caller's VARIANT held before type and payload are overwritten, so the caller
    // must pass an initialised one.
    VariantClear(value);
    value->vt = VT_I2;
    value->iVal = deviceValue;
    return S_OK;
  }
  HRESULT WriteValue(IUnknown*, DWORD, FILETIME, WORD, const VARIANT* value) override {
    written.emplace_back(*value);
    return writeResult;
  }

  int deviceReads = 0;
  SHORT deviceValue = 21;
  WORD deviceQuality = 0xC0;
  FILETIME deviceTime{};
  std::vector<CComVariant> written;
  HRESULT writeResult = S_OK;
};

class CFakeGroup : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaGroup {
 public:
  BEGIN_COM_MAP(CFakeGroup)
  COM_INTERFACE_ENTRY(IKeldaGroup)
  END_COM_MAP()

  STDMETHOD(GetItemAt)(DWORD count, const DWORD* serverHandles, IKeldaItem** items, DWORD index,
                       DWORD* clientHandle, IKeldaItem** item) override {
    *item = nullptr;
    if (index >= count) return E_INVALIDARG;
    IKeldaItem* found = nullptr;
    // A given item array wins over the handles, and byHandle is then not consulted.
    if (items != nullptr) {
      found = items[index];
    } else {
      const auto it = byHandle.find(serverHandles[index]);
      if (it == byHandle.end()) return OPC_E_INVALIDHANDLE;
      found = it->second;
    }
    found->GetClientHandle(clientHandle);
    // This reference belongs to the caller; the map or array keeps its own.
    found->AddRef();
    *item = found;
    return S_OK;
  }
  STDMETHOD(GetLocaleID)(LCID* locale) override {
    *locale = 1033;
    return S_OK;
  }
  void FinalRelease() { byHandle.clear(); }

  std::map<DWORD, CComPtr<IKeldaItem>> byHandle;
};

struct SFiredEvent {
  bool tracking;
  std::wstring source;
  std::wstring message;
  DWORD category;
  DWORD severity;
};

class CEventScanner : public CChannelScanner {
 public:
  STDMETHOD(FireSimpleEvent)(LPCWSTR source, LPCWSTR, FILETIME, LPCWSTR message, DWORD category, DWORD severity,
                             DWORD, const DWORD*, const VARIANT*) override {
    // Pooled operations may fire from several threads, and push_back on a shared vector needs the
    // lock.
    ObjectLock lock(this);
    events.push_back({false, source, message, category, severity});
    return S_OK;
  }
  STDMETHOD(FireTrackingEvent)(LPCWSTR source, LPCWSTR, FILETIME, LPCWSTR message, DWORD category,
                               DWORD severity, LPCWSTR, DWORD, const DWORD*, const VARIANT*) override {
    ObjectLock lock(this);
    events.push_back({true, source, message, category, severity});
    return S_OK;
  }

  std::vector<SFiredEvent> events;
};

}  // namespace quarnel::test
