#include "runtime/ae/AlarmMessageFormat.h"

namespace {

// Walks the pattern: text is called with each piece to copy (a run of one character), argument
// with 0 for the first "%s" and 1 for the second. False when the pattern is not safe.
template <class Text, class Argument>
bool Walk(LPCWSTR format, Text&& text, Argument&& argument) {
  int arguments = 0;
  for (LPCWSTR p = format; *p != L'\0'; ++p) {
    if (*p != L'%') {
      text(*p);
      continue;
    }
    if (p[1] == L'%') {
      text(L'%');
    } else if (p[1] == L's' && arguments < 2) {
      argument(arguments++);
    } else {
      return false;
    }
    ++p;
  }
  return true;
}

}  // namespace

bool IsSafeAlarmMessageFormat(LPCWSTR format) {
  return format != nullptr && Walk(format, [](wchar_t) {}, [](int) {});
}

std::wstring FormatAlarmMessage(LPCWSTR format, const std::wstring& prefix, const std::wstring& body) {
  if (!IsSafeAlarmMessageFormat(format)) format = kDefaultAlarmMessageFormat;
  const size_t limit = prefix.size() + body.size() + kAlarmMessageExtraLength;
  std::wstring message;
  Walk(
      format, [&](wchar_t c) { message.push_back(c); },
      [&](int index) { message.append(index == 0 ? prefix : body); });
  if (message.size() > limit) message.resize(limit);
  return message;
}
