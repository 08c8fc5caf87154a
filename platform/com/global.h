#pragma once
// Global memory blocks (HGLOBAL) and registered clipboard formats.
//
// A global block records its size and lock count. Every handle is also the address of its
// data, for fixed and moveable blocks alike (blocks never move here), so GlobalLock answers the
// handle itself; unknown handles are refused with ERROR_INVALID_HANDLE.

#include "platform/kernel/types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr UINT GMEM_MODIFY = 0x0080;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);                // null on failure or unknown flags
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);  // the new handle, null on failure
LPVOID GlobalLock(HGLOBAL memory);                            // the data; null for an unknown handle
BOOL GlobalUnlock(HGLOBAL memory);                            // nonzero while still locked
SIZE_T GlobalSize(HGLOBAL memory);                            // the size asked for; 0 for an unknown handle
HGLOBAL GlobalFree(HGLOBAL memory);                           // null on success (null is fine), else the handle
HGLOBAL GlobalHandle(LPCVOID memory);                         // the handle of a data address

// Registered clipboard formats, in 0xC000..0xFFFF. Names compare without regard to case.
// The formats the system uses have fixed ids, the same in every process: 0xC000 onwards in the
// order of the table in Clipboard.cpp. Any other name gets the id of a stable hash of its
// upper-cased UTF-8 bytes (FNV-1a) in 0xC100..0xFFFF, probing upwards (wrapping) past ids
// already taken in this process, so two names never share an id.
UINT RegisterClipboardFormatA(LPCSTR name);  // UTF-8; 0 for a null or empty name
int GetClipboardFormatNameA(UINT format, LPSTR buffer, int capacity);  // characters copied, 0 if unknown
