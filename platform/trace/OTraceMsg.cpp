/*
 * Builds one line of trace output and hands it to the shared sink. BeginTrace asks the trace
 * object whether the level is written; if not, trace_ stays null and the later SetElement and
 * TraceMsg calls return at once. Otherwise elements collect in the message until TraceMsg formats
 * the text and joins all parts. Only a pointer to the trace object is kept, so that object must
 * outlive the message's use.
 */
#include "platform/trace/OTraceMsg.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "platform/kernel/text.h"
#include "platform/trace/OLathmere.h"
#include "platform/trace/TraceFormat.h"
#include "platform/trace/TraceSink.h"

namespace {

// Appends text with line breaks and other control characters escaped, so a message stays one line.
void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Compared as unsigned, because where char is signed the bytes of a UTF-8 sequence would be
    // negative and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 && c != '\t') {
      char escaped[8];
      // Byte 0x1b becomes the four characters \x1b.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
}

std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

long ThreadId() {
  // Cached per thread, so the system call is made once for a thread and not for each message.
  thread_local const long id = static_cast<long>(syscall(SYS_gettid));
  return id;
}

}  // namespace

BOOL OTraceMsg::BeginTrace(OLathmere* trace, WORD level, LPCSTR sourceFile, int line) {
  // Cleared first, so a reused message that is refused cannot write with its earlier state.
  trace_ = nullptr;
  elements_.clear();
  if (trace == nullptr || !trace->IsWritten(level)) return FALSE;
  try {
    source_ = sourceFile != nullptr ? sourceFile : "?";
  } catch (...) {
    return FALSE;
  }
  // Set only after the copy above, which can throw, has succeeded.
  trace_ = trace;
  level_ = level;
  line_ = line;
  return TRUE;
}

void OTraceMsg::SetElement(LPCSTR name, LPCSTR value) {
  if (trace_ == nullptr || name == nullptr) return;
  try {
    const std::string text = value != nullptr ? value : "";
    // A repeated name replaces the value in place, so elements keep the order in which they were
    // first set.
    for (auto& [existing, old] : elements_) {
      if (existing == name) {
        old = text;
        return;
      }
    }
    elements_.emplace_back(name, text);
  } catch (...) {
    // An element that cannot be kept is left out of the line.
  }
}

BOOL OTraceMsg::TraceMsg(LPCWSTR format, ...) {
  if (trace_ == nullptr || format == nullptr) return FALSE;
  std::wstring text;
  va_list args;
  va_start(args, format);
  try {
    text = platform::trace::FormatTraceText(format, args, kMaxTextChars);
  } catch (...) {
    // The argument list has to be ended on this path as well as on the normal one.
    va_end(args);
    return FALSE;
  }
  va_end(args);
  try {
    std::string line = Timestamp();
    line += " " + std::to_string(ThreadId()) + " " + std::to_string(level_) + " ";
    AppendEscaped(line, source_);
    line += ":" + std::to_string(line_);
    for (const auto& [name, value] : elements_) {
      line.push_back(' ');
      AppendEscaped(line, name);
      line.push_back('=');
      AppendEscaped(line, value);
    }
    line.push_back(' ');
    AppendEscaped(line, platform::text::ToUtf8(text));
    // The file name is fetched at write time, so a reload since BeginTrace takes effect.
    platform::trace::TraceSink::Instance().Write(trace_->File(), line);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}
