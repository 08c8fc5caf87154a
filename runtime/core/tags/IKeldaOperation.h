#pragma once
// Device operations: one batch of reads or writes. The positions of a request (one per requested
// item) are grouped by tag and cache key so that each tag is asked once per key. A use is:
// SetScanner(scanner); Prepare; Run or RunFor; SetScanner(null), which empties the operation.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaGroup;
struct IKeldaItem;
struct IKeldaScanner;
struct IKeldaTag;

struct IKeldaOperation : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0x01);
  // Null empties the operation first.
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) PURE;
  STDMETHOD(GetRunSource)(IUnknown** runSource) PURE;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) PURE;
  STDMETHOD(AddPosition)(DWORD index, IKeldaItem* item) PURE;
  STDMETHOD(AddEntry)(IKeldaTag* tag, DWORD key) PURE;
  // A fixed list of (tag, key) entries without request positions (a channel's).
  STDMETHOD(SetEntries)(DWORD count, IKeldaTag** tags, const DWORD* keys) PURE;
  // S_FALSE when some positions failed; each keeps its own error.
  STDMETHOD(Prepare)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) PURE;
  // 1 when any pair failed, else 0.
  STDMETHOD(ResetEntries)(DWORD count, IKeldaTag** tags, const DWORD* keys) PURE;

 protected:
  ~IKeldaOperation() = default;
};
inline constexpr const IID& IID_IKeldaOperation = IKeldaOperation::kIid;

struct IKeldaReadOperation : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0x02);
  // The five result arrays have count entries (values initialised by the caller); count 0 with
  // null arrays only refreshes the tags' caches.
  STDMETHOD(Run)(DWORD count, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities, VARIANT* values,
                 HRESULT* errors) PURE;
  STDMETHOD(RunFor)(IUnknown* runSource, DWORD count, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities,
                    VARIANT* values, HRESULT* errors) PURE;
  STDMETHOD(GetLocaleID)(LCID* locale) PURE;
  STDMETHOD(Prepare)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) PURE;
  STDMETHOD(SetEntries)(DWORD count, IKeldaTag** tags, const DWORD* keys) PURE;
  STDMETHOD(Refresh)() PURE;
  STDMETHOD(SetItemIDText)(LPCWSTR text) PURE;
  STDMETHOD(GetItemIDText)(LPWSTR* text) PURE;

 protected:
  ~IKeldaReadOperation() = default;
};
inline constexpr const IID& IID_IKeldaReadOperation = IKeldaReadOperation::kIid;

struct IKeldaWriteOperation : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0x03);
  STDMETHOD(Run)(DWORD count, const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                 const DWORD* timeStampPresent, const FILETIME* timeStamps, HRESULT* errors) PURE;
  STDMETHOD(RunFor)(IUnknown* runSource, DWORD count, const VARIANT* values, const DWORD* qualityPresent,
                    const WORD* qualities, const DWORD* timeStampPresent, const FILETIME* timeStamps,
                    HRESULT* errors) PURE;
  STDMETHOD(GetLocaleID)(LCID* locale) PURE;
  STDMETHOD(Prepare)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) PURE;
  // 0 none, 1 tracking events, 2 simple events, 3 both.
  STDMETHOD(SetTrackingMode)(DWORD mode) PURE;
  STDMETHOD(SetAutoUpdateCache)(BOOL update) PURE;

 protected:
  ~IKeldaWriteOperation() = default;
};
inline constexpr const IID& IID_IKeldaWriteOperation = IKeldaWriteOperation::kIid;
