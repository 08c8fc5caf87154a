/*
 * Each function hands its arguments unchanged to the platform call and returns its result as is,
 * so failure values and the last-error code reach the caller just as the platform left them.
 */
#include "runtime/core/util/PlatformWrappers.h"

HGLOBAL GlobalAllocWrap(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }

HGLOBAL GlobalFreeWrap(HGLOBAL memory) { return GlobalFree(memory); }

SIZE_T GlobalSizeWrap(HGLOBAL memory) { return GlobalSize(memory); }

LPVOID GlobalLockWrap(HGLOBAL memory) { return GlobalLock(memory); }

BOOL GlobalUnlockWrap(HGLOBAL memory) { return GlobalUnlock(memory); }

DWORD FormatMessageWrap(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                        void* arguments) {
  return FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}
