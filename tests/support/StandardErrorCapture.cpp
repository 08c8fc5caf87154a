/*
 * Points descriptor 2 at a file and puts the saved duplicate back once, on the first Text() or at
 * destruction.
 */
#include "tests/support/StandardErrorCapture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace quarnel::test {

StandardErrorCapture::StandardErrorCapture(const std::string& path) : path_(path) {
  std::fflush(stderr);
  saved_ = dup(2);
  if (std::FILE* file = std::fopen(path.c_str(), "w")) {
    dup2(fileno(file), 2);
    std::fclose(file);
  }
}

StandardErrorCapture::~StandardErrorCapture() { Restore(); }

std::string StandardErrorCapture::Text() {
  Restore();
  std::ifstream in(path_, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void StandardErrorCapture::Restore() {
  if (saved_ < 0) return;
  // Anything still buffered in stderr belongs to the file, so it is flushed before descriptor 2
  // changes back.
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
}

}  // namespace quarnel::test
