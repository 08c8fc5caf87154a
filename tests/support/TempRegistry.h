#pragma once
// A temporary registry folder for one test: QUARNEL_REGISTRY_DIR points at it while the object lives.

#include <string>

namespace quarnel::test {

class TempRegistry {
 public:
  TempRegistry();
  ~TempRegistry();
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace quarnel::test
