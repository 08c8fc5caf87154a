/*
 * Checks requested stream formats and builds the memory block that carries group data or write
 * results. BuildStream adds up the exact size in a first pass, then obtains or checks the memory,
 * then writes the group header, the item headers and, for data formats, the values behind them.
 * Both passes must pick the same items, or the counts and offsets in the headers would not fit the
 * block.
 */
#include "runtime/da/DataStream.h"

#include <cstring>

#include "platform/com/global.h"
#include "platform/kernel/system.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/values/StreamValue.h"
#include "runtime/da/ClipboardFormats.h"

namespace {

bool IsBadOrUncertain(WORD quality) {
  // Keeps the two status bits and drops the rest: 0x44 gives 0x40 and counts, 0xC0 does not.
  const WORD status = quality & 0xC0;
  return status == 0 || status == 0x40;
}

template <class T>
void Put(BYTE* stream, DWORD offset, const T& value) {
  // A byte copy, so the offset need not be aligned for T.
  std::memcpy(stream + offset, &value, sizeof(T));
}

}  // namespace

HRESULT CheckStreamFormat(DWORD mask, bool checkMedium, const FORMATETC* format) {
  if (format == nullptr) return E_INVALIDARG;
  if (format->dwAspect != DVASPECT_CONTENT || format->ptd != nullptr) return DV_E_FORMATETC;
  if (format->lindex != -1) return DV_E_LINDEX;
  // tymed is a set of bits, so a caller that offers other media besides global memory is accepted.
  if (checkMedium && (format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
  const UINT cf = format->cfFormat;
  // One mask bit admits both data formats, with and without time stamps.
  if ((mask & kStreamFormatData) != 0 && (cf == g_cfOPCData || cf == g_cfOPCDataTime)) return S_OK;
  if ((mask & kStreamFormatWriteComplete) != 0 && cf == g_cfOPCWriteComplete) return S_OK;
  return DV_E_FORMATETC;
}

HRESULT BuildStream(CLIPFORMAT format, OPCHANDLE clientGroup, DWORD transactionID, HRESULT status,
                    const SStreamItems& items, STGMEDIUM* medium, bool allocate, bool includeAll) {
  if (medium == nullptr) return E_INVALIDARG;
  ClearValueResults(items.count, items.qualities, items.values, items.errors, includeAll ? FALSE : TRUE);
  const bool writeComplete = format == g_cfOPCWriteComplete;
  const bool withTime = format == g_cfOPCDataTime;
  if (!writeComplete && !withTime && format != g_cfOPCData) return E_INVALIDARG;
  const DWORD groupHeader = writeComplete ? sizeof(OPCGROUPHEADERWRITE) : sizeof(OPCGROUPHEADER);
  const DWORD itemHeader = writeComplete ? sizeof(OPCITEMHEADERWRITE)
                                         : (withTime ? sizeof(OPCITEMHEADER1) : sizeof(OPCITEMHEADER2));
  if (items.count != 0 && items.clientHandles == nullptr) return E_INVALIDARG;
  if (items.count != 0 && writeComplete && items.errors == nullptr) return E_INVALIDARG;
  if (items.count != 0 && !writeComplete &&
      (items.timeStamps == nullptr || items.qualities == nullptr || items.values == nullptr))
    return E_INVALIDARG;

  // Without errors every item of a data format is included.
  auto included = [&](DWORD i) { return includeAll || items.errors == nullptr || items.errors[i] != S_FALSE; };
  DWORD size = groupHeader;
  DWORD itemCount = 0;
  // A failed status yields a stream of the group header alone, with an item count of 0.
  if (SUCCEEDED(status)) {
    for (DWORD i = 0; i < items.count; ++i) {
      if (!writeComplete && !included(i)) continue;
      ++itemCount;
      size += itemHeader;
      if (writeComplete) continue;
      size += VariantDataSize(&items.values[i]);
      // S_FALSE is still a success code, so the items are written, and the group header reports
      // that at least one value is not good.
      if (IsBadOrUncertain(items.qualities[i])) status = S_FALSE;
    }
  }

  if (allocate) {
    medium->hGlobal = GlobalAlloc(GMEM_FIXED, size);
    if (medium->hGlobal == nullptr) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
  } else {
    if (medium->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
    const SIZE_T available = GlobalSize(medium->hGlobal);
    if (available == 0) return E_FAIL;
    // The caller's block may be larger than needed; for data formats the header carries the size
    // really used.
    if (available < size) return STG_E_MEDIUMFULL;
  }
  // With no release object, ReleaseStgMedium frees the memory itself.
  medium->pUnkForRelease = nullptr;
  auto* stream = static_cast<BYTE*>(GlobalLock(medium->hGlobal));
  if (stream == nullptr) {
    // GlobalFree answers null on success, which also clears the handle. A block supplied by the
    // caller is left to the caller.
    if (allocate) medium->hGlobal = GlobalFree(medium->hGlobal);
    return E_OUTOFMEMORY;
  }

  if (writeComplete) {
    Put(stream, 0, OPCGROUPHEADERWRITE{itemCount, clientGroup, transactionID, status});
    for (DWORD i = 0; i < itemCount; ++i)
      Put(stream, groupHeader + i * itemHeader, OPCITEMHEADERWRITE{items.clientHandles[i], items.errors[i]});
  } else {
    Put(stream, 0, OPCGROUPHEADER{size, itemCount, clientGroup, transactionID, status});
    DWORD header = groupHeader;
    // Values begin after the last item header: two scalars lie at this offset and 16 bytes further
    // on.
    DWORD valueOffset = groupHeader + itemCount * itemHeader;
    // The status test matches the first pass, which counted no items for a failed status.
    for (DWORD i = 0; i < items.count && SUCCEEDED(status); ++i) {
      if (!included(i)) continue;
      const WORD quality = items.qualities[i];
      if (withTime)
        Put(stream, header, OPCITEMHEADER1{items.clientHandles[i], valueOffset, quality, 0, items.timeStamps[i]});
      else
        Put(stream, header, OPCITEMHEADER2{items.clientHandles[i], valueOffset, quality, 0});
      header += itemHeader;
      valueOffset += WriteStreamItemValue(stream + valueOffset, &items.values[i]);
    }
  }

  // GlobalUnlock answers 0 both on failure and when the last lock is gone; only the last error
  // tells them apart, so an old one must be cleared first.
  SetLastError(0);
  if (GlobalUnlock(medium->hGlobal) == 0 && GetLastError() != 0) {
    if (allocate) medium->hGlobal = GlobalFree(medium->hGlobal);
    return E_FAIL;
  }
  return S_OK;
}
