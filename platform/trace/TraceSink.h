#pragma once
// Where trace lines go: appended to a file, or to standard error when no file is set or the file
// cannot be written. One lock serialises every line, so lines of different threads never mix.

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace platform::trace {

// While set, every trace line goes to capture (without its line end) instead of its sink.
// For tests; see tests/support/TraceCapture.
void SetCaptureSinkForTesting(std::function<void(const std::string& line)> capture);

class TraceSink {
 public:
  static TraceSink& Instance();

  // Never fails and never throws: a line that cannot be written anywhere is dropped.
  void Write(const std::string& file, const std::string& line) noexcept;
  void SetCapture(std::function<void(const std::string& line)> capture);
  // Closes the file; the next line opens it anew, so a log rotated by moving the file goes on in
  // a new file.
  void Reopen(const std::string& file);

 private:
  TraceSink() = default;
  FILE* Open(const std::string& file);

  std::mutex mutex_;
  std::function<void(const std::string&)> capture_;
  std::map<std::string, FILE*> files_;  // open until reopened
};

}  // namespace platform::trace
