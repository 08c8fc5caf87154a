// BSTR: a byte count stored in front of the characters, a terminating null character after them.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/automation/oleauto.h"

namespace {

using Prefix = DWORD;  // byte length of the text, excluding the terminator

// Largest text that still fits the 32-bit byte count together with the header and terminator.
constexpr std::size_t kMaxBytes = 0xFFFFFFFFu - sizeof(Prefix) - 2 * sizeof(OLECHAR);

Prefix* PrefixOf(BSTR text) { return reinterpret_cast<Prefix*>(text) - 1; }

// The block holds the prefix, the bytes rounded up to whole characters, and a null character.
BSTR Allocate(const void* bytes, std::size_t length) {
  if (length > kMaxBytes) return nullptr;
  const std::size_t chars = (length + sizeof(OLECHAR) - 1) / sizeof(OLECHAR);
  void* block = std::calloc(1, sizeof(Prefix) + (chars + 1) * sizeof(OLECHAR));
  if (block == nullptr) return nullptr;
  auto* prefix = static_cast<Prefix*>(block);
  *prefix = static_cast<Prefix>(length);
  BSTR text = reinterpret_cast<BSTR>(prefix + 1);
  if (bytes != nullptr && length != 0) std::memcpy(text, bytes, length);
  return text;
}

BOOL Replace(BSTR* target, BSTR fresh) {
  if (fresh == nullptr) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::min<std::size_t>(std::wcslen(text), 0xFFFFFFFFu)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT chars) {
  if (chars > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return Allocate(text, static_cast<std::size_t>(chars) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) { return Allocate(bytes, length); }

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (target == nullptr) return FALSE;
  // A null text gives a null string, as a fresh SysAllocString would; the old one is still freed.
  if (text == nullptr) {
    SysFreeString(*target);
    *target = nullptr;
    return TRUE;
  }
  return Replace(target, SysAllocString(text));
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT chars) {
  if (target == nullptr) return FALSE;
  // The new string is built before the old one is freed: text may point into it.
  return Replace(target, SysAllocStringLen(text, chars));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(PrefixOf(text));
}

UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : *PrefixOf(text) / sizeof(OLECHAR); }

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : *PrefixOf(text); }
