#pragma once
// Standard error written to a file while the object lives, for tests of what a program tells its
// user there.

#include <string>

namespace quarnel::test {

class StandardErrorCapture {
 public:
  explicit StandardErrorCapture(const std::string& path);
  ~StandardErrorCapture();
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // What was written so far; standard error is given back first.
  std::string Text();

 private:
  void Restore();

  std::string path_;
  int saved_ = -1;
};

}  // namespace quarnel::test
