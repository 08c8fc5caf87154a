#pragma once
// Captures the trace lines written while the object lives (instead of their file or standard
// error), for any test that wants to look at them.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::test {

class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> Lines() const;
  // Whether some line contains text.
  bool Contains(std::string_view text) const;
  void Clear();

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quarnel::test
