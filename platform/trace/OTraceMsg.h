#pragma once
// One trace message: begun on a trace object with its level and source position, given element
// values, then written with a printf-style wide format (see TraceFormat.h for the format rules; a
// text from data is always passed as an argument, never as the format).
//
// A line reads: time (UTC, milliseconds), thread id, level, source:line, name=value of every set
// element, then the text. Control characters in elements and text are escaped, so one message is
// always one line. Nothing here throws or fails its caller.

#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/types.h"

class OLathmere;

class OTraceMsg {
 public:
  // Longest text of one message, in characters; longer texts are cut.
  static constexpr std::size_t kMaxTextChars = 8192;

  OTraceMsg() = default;
  OTraceMsg(const OTraceMsg&) = delete;
  OTraceMsg& operator=(const OTraceMsg&) = delete;

  // TRUE when the trace object writes messages of this level; only then does TraceMsg write.
  BOOL BeginTrace(OLathmere* trace, WORD level, LPCSTR sourceFile, int line);
  void SetElement(LPCSTR name, LPCSTR value);
  // TRUE when the line was handed to the trace's sink.
  BOOL TraceMsg(LPCWSTR format, ...);

 private:
  OLathmere* trace_ = nullptr;
  WORD level_ = 0;
  std::string source_;
  int line_ = 0;
  std::vector<std::pair<std::string, std::string>> elements_;
};
