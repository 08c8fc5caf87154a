/*
 * Expands a printf-style wide format into wide text under Windows-like rules, where %s takes a
 * wide string and %S a narrow one. FormatTraceText parses flags, width, precision and size into a
 * FieldFormat, then picks a helper by the conversion letter. The helpers take the argument list by
 * reference, because each argument read must move the position for the next field. Numbers go
 * through snprintf with a rebuilt narrow format, while text is measured and padded here. Arguments
 * must match the format in type and order, as nothing can check them at run time.
 */
#include "platform/trace/TraceFormat.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/kernel/text.h"

namespace platform::trace {

namespace {

// For text only Short, Long and Wide matter; for integers, sizes without a case of their own are
// read as int or unsigned.
enum class Size { Default, Char, Short, Long, LongLong, Int32, Pointer, Max, LongDouble, Wide };

// A value of -1 means not given, which keeps a precision of 0 apart from no precision at all.
struct FieldFormat {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::Default;
};

int ReadNumber(const wchar_t*& p, int limit) {
  long value = 0;
  while (*p >= L'0' && *p <= L'9') {
    // Clamping at each digit keeps a long number from overflowing. With limit 8192, "99999" runs
    // 9, 99, 999, 8192, 8192. Without any digit the result is 0, so "%.s" has precision 0.
    value = std::min<long>(value * 10 + (*p - L'0'), limit);
    ++p;
  }
  return static_cast<int>(value);
}

Size ReadSize(const wchar_t*& p) {
  const std::wstring_view rest(p);
  struct Prefix {
    std::wstring_view text;
    Size size;
  };
  // The first match wins, so longer prefixes stand before their own beginnings: with "I" ahead of
  // "I64", the digits would be left over and taken for the conversion.
  static constexpr Prefix kPrefixes[] = {{L"I64", Size::LongLong}, {L"I32", Size::Int32},    {L"hh", Size::Char},
                                         {L"ll", Size::LongLong},  {L"I", Size::Pointer},    {L"h", Size::Short},
                                         {L"l", Size::Long},       {L"z", Size::Pointer},    {L"t", Size::Pointer},
                                         {L"j", Size::Max},        {L"L", Size::LongDouble}, {L"w", Size::Wide}};
  for (const Prefix& prefix : kPrefixes) {
    if (rest.substr(0, prefix.text.size()) == prefix.text) {
      p += prefix.text.size();
      return prefix.size;
    }
  }
  return Size::Default;
}

// Formats one number with the C library into narrow text (digits and signs only) and widens it.
template <typename T>
void AppendNumber(std::wstring& out, const FieldFormat& field, const char* length, char conversion, T value) {
  // For example, L"%08lx" is rebuilt as "%08llx", since the integer helpers pass "ll" whatever the
  // original size was.
  std::string format = "%" + field.flags;
  if (field.width >= 0) format += std::to_string(field.width);
  if (field.precision >= 0) format += "." + std::to_string(field.precision);
  format += length;
  format.push_back(conversion);
  // The 512 spare characters hold the sign, point, exponent and the up to 309 integer digits of a
  // double printed with %f.
  std::string text(static_cast<std::size_t>(std::max(field.width, 0) + std::max(field.precision, 0)) + 512, '\0');
  const int n = std::snprintf(text.data(), text.size(), format.c_str(), value);
  // snprintf returns the length it needed, not the length it wrote, so the count is capped at what
  // the buffer holds.
  if (n > 0)
    out.append(platform::text::ToWide(std::string_view(text.data(), std::min<std::size_t>(n, text.size() - 1))));
}

// Width 5 with "abc" gives two spaces in front, or behind with the '-' flag. Longer text is not
// cut, and the '0' flag has no effect here.
void AppendPadded(std::wstring& out, const FieldFormat& field, std::wstring_view text) {
  const std::size_t width = field.width > 0 ? static_cast<std::size_t>(field.width) : 0;
  const std::size_t pad = width > text.size() ? width - text.size() : 0;
  const bool left = field.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, L' ');
  out.append(text);
  if (left) out.append(pad, L' ');
}

void AppendText(std::wstring& out, const FieldFormat& field, bool wide, va_list& args) {
  const std::size_t limit = field.precision >= 0 ? static_cast<std::size_t>(field.precision) : SIZE_MAX;
  if (wide) {
    const wchar_t* text = va_arg(args, const wchar_t*);
    if (text == nullptr) text = L"(null)";
    // The limit is tested before the character is read, so a buffer without terminator can be
    // traced by giving its length as the precision.
    std::size_t length = 0;
    while (length < limit && text[length] != L'\0') ++length;
    AppendPadded(out, field, std::wstring_view(text, length));
    return;
  }
  const char* text = va_arg(args, const char*);
  if (text == nullptr) text = "(null)";
  // Here precision counts bytes before conversion, while the width applies to the converted
  // characters.
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  AppendPadded(out, field, platform::text::ToWide(std::string_view(text, length)));
}

// Reads the argument in the type its size names, then widens it to long long so that one format
// length fits all. The casts for Char and Short drop the higher bits: 200 with %hhd prints -56.
void AppendSigned(std::wstring& out, const FieldFormat& field, char conversion, va_list& args) {
  long long value = 0;
  switch (field.size) {
    case Size::Char:
      value = static_cast<signed char>(va_arg(args, int));
      break;
    case Size::Short:
      value = static_cast<short>(va_arg(args, int));
      break;
    case Size::Long:
      // A native long is 64 bits on 64-bit Linux, so a 32-bit argument belongs with %d or %I32d.
      value = va_arg(args, long);
      break;
    case Size::LongLong:
      value = va_arg(args, long long);
      break;
    case Size::Pointer:
      value = va_arg(args, ssize_t);
      break;
    case Size::Max:
      value = static_cast<long long>(va_arg(args, intmax_t));
      break;
    default:
      value = va_arg(args, int);
      break;
  }
  AppendNumber(out, field, "ll", conversion, value);
}

void AppendUnsigned(std::wstring& out, const FieldFormat& field, char conversion, va_list& args) {
  unsigned long long value = 0;
  switch (field.size) {
    case Size::Char:
      // Cutting to the byte matters for negative chars: -1 arrives with all bits set, yet %hhx
      // prints ff.
      value = static_cast<unsigned char>(va_arg(args, unsigned));
      break;
    case Size::Short:
      value = static_cast<unsigned short>(va_arg(args, unsigned));
      break;
    case Size::Long:
      value = va_arg(args, unsigned long);
      break;
    case Size::LongLong:
      value = va_arg(args, unsigned long long);
      break;
    case Size::Pointer:
      value = va_arg(args, size_t);
      break;
    case Size::Max:
      value = static_cast<unsigned long long>(va_arg(args, uintmax_t));
      break;
    default:
      value = va_arg(args, unsigned);
      break;
  }
  AppendNumber(out, field, "ll", conversion, value);
}

}  // namespace

std::wstring FormatTraceText(LPCWSTR format, va_list args, std::size_t maxChars) {
  std::wstring out;
  if (format == nullptr) return out;
  // Works on a copy, which leaves the caller's list where it was. It is also a true va_list
  // object: a parameter of that type can decay to a pointer, which would not bind to the helpers'
  // va_list&.
  va_list list;
  va_copy(list, args);
  // Widths come from the format or from arguments; either way they may not blow up the line.
  const int limit = static_cast<int>(std::min<std::size_t>(maxChars, 1 << 16));
  // Running on until the text exceeds maxChars lets the end tell a text that fits exactly from one
  // that must be cut.
  for (const wchar_t* p = format; *p != L'\0' && out.size() <= maxChars;) {
    if (*p != L'%') {
      out.push_back(*p++);
      continue;
    }
    const wchar_t* start = p++;
    if (*p == L'%') {
      out.push_back(L'%');
      ++p;
      continue;
    }
    FieldFormat field;
    while (*p != L'\0' && std::wcschr(L"-+ #0", *p) != nullptr) field.flags.push_back(static_cast<char>(*p++));
    if (*p == L'*') {
      ++p;
      field.width = va_arg(list, int);
      // A negative width argument means left alignment: -12 becomes the '-' flag and width 12.
      // INT32_MIN has no positive counterpart in an int, so it takes the limit.
      if (field.width < 0) {
        field.flags.push_back('-');
        field.width = field.width == INT32_MIN ? limit : -field.width;
      }
      field.width = std::min(field.width, limit);
    } else if (*p >= L'0' && *p <= L'9') {
      field.width = ReadNumber(p, limit);
    }
    if (*p == L'.') {
      ++p;
      if (*p == L'*') {
        ++p;
        field.precision = va_arg(list, int);
        // A negative precision argument counts as none given, as in C.
        field.precision = field.precision < 0 ? -1 : std::min(field.precision, limit);
      } else {
        field.precision = ReadNumber(p, limit);
      }
    }
    field.size = ReadSize(p);
    const wchar_t conversion = *p;
    // The format ended inside a field, so its beginning is copied as it stands.
    if (conversion == L'\0') {
      out.append(start);
      break;
    }
    ++p;
    // An h makes %s narrow, and an l or w makes %S wide; %c and %C follow the same rule.
    const bool narrowSize = field.size == Size::Short;
    const bool wideSize = field.size == Size::Long || field.size == Size::Wide;
    switch (conversion) {
      case L's':
        AppendText(out, field, !narrowSize, list);
        break;
      case L'S':
        AppendText(out, field, wideSize, list);
        break;
      case L'c':
      case L'C': {
        const bool wide = conversion == L'c' ? !narrowSize : wideSize;
        const wchar_t c =
            wide ? static_cast<wchar_t>(va_arg(list, wint_t)) : static_cast<unsigned char>(va_arg(list, int));
        AppendPadded(out, field, std::wstring_view(&c, 1));
        break;
      }
      case L'd':
      case L'i':
        AppendSigned(out, field, static_cast<char>(conversion), list);
        break;
      case L'u':
      case L'o':
      case L'x':
      case L'X':
        AppendUnsigned(out, field, static_cast<char>(conversion), list);
        break;
      case L'e':
      case L'E':
      case L'f':
      case L'F':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        // The two types are passed differently, so reading the wrong one would also spoil the
        // arguments that follow.
        if (field.size == Size::LongDouble)
          AppendNumber(out, field, "L", static_cast<char>(conversion), va_arg(list, long double));
        else
          AppendNumber(out, field, "", static_cast<char>(conversion), va_arg(list, double));
        break;
      case L'p':
        AppendNumber(out, field, "", 'p', va_arg(list, void*));
        break;
      case L'n':
        // The argument is still consumed, so that later fields read their own.
        va_arg(list, void*);
        break;  // never writes through the caller's pointer
      default:
        // An unknown conversion is copied as written and takes no argument for its value.
        out.append(start, p);
        break;
    }
  }
  va_end(list);
  // The last field may overshoot by its whole length, so the text is cut back here. The marker
  // comes on top: a limit of 8192 can return 8195 characters.
  if (out.size() > maxChars) {
    out.resize(maxChars);
    out.append(L"...");
  }
  return out;
}

}  // namespace platform::trace
