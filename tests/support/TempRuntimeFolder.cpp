/*
 * Makes a unique folder and names it in the environment; destruction unsets the variable, then
 * deletes the folder.
 */
#include "tests/support/TempRuntimeFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quarnel::test {

TempRuntimeFolder::TempRuntimeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-runtime-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  setenv("QUARNEL_RUNTIME_DIR", path_.c_str(), 1);
}

TempRuntimeFolder::~TempRuntimeFolder() {
  unsetenv("QUARNEL_RUNTIME_DIR");
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quarnel::test
