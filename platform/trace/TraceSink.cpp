/*
 * Appends trace lines to files, keeping one open stream for each file name under a single lock.
 * Write asks Open for the stream, which is made on first use and kept until Reopen closes it. A
 * capture function, when set, takes the line before any file is touched.
 */
#include "platform/trace/TraceSink.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::trace {

void SetCaptureSinkForTesting(std::function<void(const std::string& line)> capture) {
  TraceSink::Instance().SetCapture(std::move(capture));
}

TraceSink& TraceSink::Instance() {
  static TraceSink* sink = new TraceSink;  // never destroyed: traces from static destructors still work
  return *sink;
}

void TraceSink::SetCapture(std::function<void(const std::string& line)> capture) {
  std::lock_guard lock(mutex_);
  capture_ = std::move(capture);
}

void TraceSink::Reopen(const std::string& file) {
  std::lock_guard lock(mutex_);
  if (const auto it = files_.find(file); it != files_.end()) {
    std::fclose(it->second);
    files_.erase(it);
  }
}

// Runs with mutex_ already held by Write, so it must not lock again. The null placeholder is
// either filled or erased, so no failed open stays in the map.
FILE* TraceSink::Open(const std::string& file) {
  if (file.empty()) return nullptr;
  auto [it, inserted] = files_.try_emplace(file, nullptr);
  if (inserted) {
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    it->second = fd < 0 ? nullptr : fdopen(fd, "a");
    if (it->second == nullptr) {
      if (fd >= 0) close(fd);
      files_.erase(it);  // tried again with the next line
      return nullptr;
    }
  }
  return it->second;
}

void TraceSink::Write(const std::string& file, const std::string& line) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (capture_) {
      // Called with the lock held: a capture that traced from here would lock mutex_ twice.
      capture_(line);
      return;
    }
    const std::string text = line + "\n";
    FILE* out = Open(file);
    if (out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0) return;
    std::fwrite(text.data(), 1, text.size(), stderr);
  } catch (...) {
    // Tracing never fails its caller: a line that could not be built or captured is lost.
  }
}

}  // namespace platform::trace
