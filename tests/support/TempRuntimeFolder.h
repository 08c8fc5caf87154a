#pragma once
// A temporary runtime folder (servers' sockets) for one test: QUARNEL_RUNTIME_DIR points at it
// while the object lives.

#include <string>

namespace quarnel::test {

class TempRuntimeFolder {
 public:
  TempRuntimeFolder();
  ~TempRuntimeFolder();
  TempRuntimeFolder(const TempRuntimeFolder&) = delete;
  TempRuntimeFolder& operator=(const TempRuntimeFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace quarnel::test
