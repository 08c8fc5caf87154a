#pragma once
// Pass-through wrappers of the platform's memory and message functions, the names by which the
// runtime calls them (HGLOBAL media of the DA 1.0 data transfer, system error texts).

#include "platform/com/global.h"
#include "platform/kernel/system.h"

HGLOBAL GlobalAllocWrap(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFreeWrap(HGLOBAL memory);
SIZE_T GlobalSizeWrap(HGLOBAL memory);
LPVOID GlobalLockWrap(HGLOBAL memory);
BOOL GlobalUnlockWrap(HGLOBAL memory);

DWORD FormatMessageWrap(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                        void* arguments);
