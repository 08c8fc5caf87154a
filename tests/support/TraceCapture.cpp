/*
 * Installs a sink that appends trace lines to a list under a mutex, which the readers take too.
 */
#include "tests/support/TraceCapture.h"

#include <algorithm>

#include "platform/trace/TraceSink.h"

namespace quarnel::test {

TraceCapture::TraceCapture() : state_(std::make_shared<State>()) {
  // The sink holds its own shared_ptr to the state instead of this, so a call still running while
  // the object is destroyed keeps a live mutex and list.
  platform::trace::SetCaptureSinkForTesting([state = state_](const std::string& line) {
    std::lock_guard lock(state->mutex);
    state->lines.push_back(line);
  });
}

TraceCapture::~TraceCapture() { platform::trace::SetCaptureSinkForTesting(nullptr); }

std::vector<std::string> TraceCapture::Lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

bool TraceCapture::Contains(std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->lines.begin(), state_->lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void TraceCapture::Clear() {
  std::lock_guard lock(state_->mutex);
  state_->lines.clear();
}

}  // namespace quarnel::test
