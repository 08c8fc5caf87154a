#pragma once
// Last error, module path, system texts and text conversion between UTF-8 and wide strings.

#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"

DWORD GetLastError();
void SetLastError(DWORD error);

// Path of the running program (from /proc/self/exe) when module is null (another module:
// ERROR_MOD_NOT_FOUND). A buffer too small receives size-1 characters and a terminator; the call
// then answers size with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The "ANSI code page" and the thread's code page are UTF-8.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_PRECOMPOSED = 0x1;  // accepted for the ANSI code pages, refused for CP_UTF8
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// A wide character is one Unicode scalar value (a surrogate pair in two wide characters is read as
// one). A length of -1 converts up to and including the terminator; capacity 0 asks for the size;
// ill-formed input becomes U+FFFD, or fails with ERROR_NO_UNICODE_TRANSLATION under
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int capacity);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int chars, LPSTR text, int capacity,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
inline constexpr DWORD LANG_NEUTRAL = 0x00;
inline constexpr DWORD SUBLANG_DEFAULT = 0x01;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
inline constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }

// English system texts for the codes the server returns ("Unspecified error\r\n" style, as the
// platform's FormatMessage gives them), whatever the language asked for; 0 and ERROR_MR_MID_NOT_FOUND
// as last error for an unknown code (OPC and OLE DB codes have no system text). Only
// FORMAT_MESSAGE_FROM_SYSTEM is supported; the texts have no inserts. The width field keeps the
// line end (0), drops it (FORMAT_MESSAGE_MAX_WIDTH_MASK) or breaks lines at that width. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is an LPSTR* that receives memory to free with
// LocalFree; otherwise a buffer too small for the text and its terminator fails with
// ERROR_INSUFFICIENT_BUFFER.
inline constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments);
HLOCAL LocalFree(HLOCAL memory);
