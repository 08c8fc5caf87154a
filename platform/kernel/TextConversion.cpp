// MultiByteToWideChar and WideCharToMultiByte: every supported code page is UTF-8; a wide character
// is one Unicode scalar value. Ill-formed input becomes U+FFFD, one per maximal ill-formed subpart,
// or fails the call with ERROR_NO_UNICODE_TRANSLATION when the caller asks for strictness.

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/kernel/system.h"
#include "platform/kernel/text.h"

namespace {

// Converts between UTF-8 and wide text in two steps: a decoder or encoder builds the whole result
// in a growing string, then Deliver measures it or copies it to the caller's buffer. Nothing is
// copied until the conversion has succeeded, so a failed call leaves that buffer untouched. The
// two platform functions check their arguments and answer 0 with the last error set on failure.
// ToUtf8 and ToWide sit on top and call them twice, first for the size and then for the text.
constexpr char32_t kReplacement = 0xFFFD;

bool IsUtf8CodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

// Returns 0, the failure answer of both conversions, so a caller can set the error and leave in
// one statement.
int Fail(LONG error) {
  SetLastError(static_cast<DWORD>(error));
  return 0;
}

// Returns false at the first ill-formed sequence when strict; sets replaced otherwise.
bool DecodeUtf8(const unsigned char* text, std::size_t length, bool strict, std::u32string& out, bool& replaced) {
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = text[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // Stays 0 for a byte that cannot start a sequence (0x80 to 0xC1, 0xF5 to 0xFF), which marks it
    // ill-formed below.
    int trail = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      value = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;  // no overlong forms
      if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      value = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;  // no overlong forms
      if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    }
    std::size_t next = i + 1;
    bool wellFormed = trail > 0;
    // next moves past accepted bytes only, so the byte that breaks a sequence is read again as a
    // lead. E2 82 41 gives one U+FFFD and then 'A'; E0 80 80 gives three, because 80 is below the
    // 0xA0 bound.
    for (int k = 0; wellFormed && k < trail; ++k, ++next) {
      if (next >= length || text[next] < lower || text[next] > upper) {
        wellFormed = false;
        break;
      }
      value = (value << 6) | (text[next] & 0x3F);
      // Only the first trail byte can have a narrowed range.
      lower = 0x80;
      upper = 0xBF;
    }
    if (!wellFormed) {
      if (strict) return false;
      replaced = true;
      value = kReplacement;
    }
    out.push_back(value);
    i = next;
  }
  return true;
}

// Expects a value of at most 0x10FFFF that is no surrogate; EncodeUtf8 checks this first. Each
// trail byte carries six bits: U+20AC becomes E2 82 AC.
void AppendUtf8(char32_t value, std::string& out) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

// A surrogate pair stored in two wide characters is read as the one character it encodes; lone
// surrogates and values outside Unicode are ill-formed.
bool EncodeUtf8(const wchar_t* wide, std::size_t length, bool strict, std::string& out, bool& replaced) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto value = static_cast<std::uint32_t>(wide[i]);
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < length) {
      const auto low = static_cast<std::uint32_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For D83D DE00, 0x3D << 10 is 0xF400; adding 0x200 and 0x10000 gives U+1F600. The extra
        // ++i then skips the low half.
        AppendUtf8(0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00), out);
        ++i;
        continue;
      }
    }
    // A high surrogate without a low one after it ends up here alone; its neighbour is read on its
    // own in the next round.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      if (strict) return false;
      replaced = true;
      AppendUtf8(kReplacement, out);
    } else {
      AppendUtf8(value, out);
    }
  }
  return true;
}

// Copies a converted text out as the platform does: capacity 0 asks for the size; a buffer too
// small fails with ERROR_INSUFFICIENT_BUFFER.
template <class Out, class Text>
int Deliver(const Text& converted, Out* buffer, int capacity) {
  if (converted.size() > static_cast<std::size_t>(INT32_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const int size = static_cast<int>(converted.size());
  // Must come before the comparison below, which would reject a capacity of 0 as too small.
  if (capacity == 0) return size;
  if (size > capacity) return Fail(ERROR_INSUFFICIENT_BUFFER);
  for (int i = 0; i < size; ++i) buffer[i] = static_cast<Out>(converted[static_cast<std::size_t>(i)]);
  return size;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int capacity) {
  // A null buffer is accepted only with capacity 0, the size query.
  if (!IsUtf8CodePage(codePage) || text == nullptr || bytes == 0 || bytes < -1 || capacity < 0 ||
      (wide == nullptr && capacity > 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Under the other code pages, flags besides MB_ERR_INVALID_CHARS are ignored rather than
  // refused.
  if (codePage == CP_UTF8 && (flags & ~MB_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
  // With -1 the terminator is converted and counted too, so "Hi" answers 3; an explicit count adds
  // no terminator.
  const std::size_t length = bytes == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(bytes);
  std::u32string converted;
  bool replaced = false;
  if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length, (flags & MB_ERR_INVALID_CHARS) != 0,
                  converted, replaced)) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  return Deliver(converted, wide, capacity);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int chars, LPSTR text, int capacity,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  // Cleared before the checks, so that a failed call leaves FALSE as well.
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  if (!IsUtf8CodePage(codePage) || wide == nullptr || chars == 0 || chars < -1 || capacity < 0 ||
      (text == nullptr && capacity > 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (codePage == CP_UTF8) {
    // As on the platform: UTF-8 takes no default character.
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
  }
  const std::size_t length = chars == -1 ? std::wcslen(wide) + 1 : static_cast<std::size_t>(chars);
  std::string converted;
  bool replaced = false;
  if (!EncodeUtf8(wide, length, (flags & WC_ERR_INVALID_CHARS) != 0, converted, replaced)) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  const int result = Deliver(converted, text, capacity);
  // The input has at least one character here and so has the output, which means 0 is always a
  // failure. A size query reports replacements too.
  if (result != 0 && usedDefaultChar != nullptr) *usedDefaultChar = replaced ? TRUE : FALSE;
  return result;
}

namespace platform::text {

std::string ToUtf8(std::wstring_view wide) {
  // An empty view must stop here, because the conversion refuses a length of 0 as an invalid
  // parameter.
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int chars = static_cast<int>(wide.size());
  // The explicit length matters: a view need not end in a null, and nulls inside it are kept.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), chars, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), chars, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring ToWide(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int bytes = static_cast<int>(utf8.size());
  // The count can be smaller than bytes: E2 82 AC is three bytes but one wide character. On
  // failure it is 0 and the result stays empty.
  const int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(chars), L'\0');
  if (chars > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, out.data(), chars);
  return out;
}

}  // namespace platform::text
