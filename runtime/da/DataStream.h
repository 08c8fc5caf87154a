#pragma once
// The OPC DA 1.0 data transfer streams: the three registered formats in their published 32-bit
// layouts, written into one global memory block (TYMED_HGLOBAL, no pUnkForRelease).

#include "opc/opcda.h"
#include "platform/com/dataobject.h"

// Mask bits of CheckStreamFormat: the two data formats, the write-complete format.
inline constexpr DWORD kStreamFormatData = 0x1;
inline constexpr DWORD kStreamFormatWriteComplete = 0x2;

// The FORMATETC fields a stream admits: content aspect, no target device, lindex -1, an
// HGLOBAL medium (when checkMedium) and a format of the mask. DV_E_FORMATETC, DV_E_LINDEX or
// DV_E_TYMED otherwise; E_INVALIDARG for null.
HRESULT CheckStreamFormat(DWORD mask, bool checkMedium, const FORMATETC* format);

// The per-item arrays of one stream. The data formats need handles, time stamps, qualities and
// values; the write-complete format handles and errors. Values and errors are cleaned in place.
struct SStreamItems {
  DWORD count = 0;
  const OPCHANDLE* clientHandles = nullptr;
  const FILETIME* timeStamps = nullptr;
  const WORD* qualities = nullptr;
  VARIANT* values = nullptr;
  HRESULT* errors = nullptr;
};

// Writes the stream of a format. A failure status gives the header alone with no items; without
// includeAll, items whose error is S_FALSE are left out of the data formats. allocate: a new
// block in medium; else the caller's block must be an HGLOBAL of at least the stream's size.
HRESULT BuildStream(CLIPFORMAT format, OPCHANDLE clientGroup, DWORD transactionID, HRESULT status,
                    const SStreamItems& items, STGMEDIUM* medium, bool allocate, bool includeAll);
