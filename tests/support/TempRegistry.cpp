/*
 * Makes a unique folder and points the environment variable at it; destruction puts back the
 * earlier value, or its absence, before deleting the folder.
 */
#include "tests/support/TempRegistry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quarnel::test {

TempRegistry::TempRegistry() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-registry-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
  if (const char* old = std::getenv("QUARNEL_REGISTRY_DIR")) {
    previous_ = old;
    hadPrevious_ = true;
  }
  setenv("QUARNEL_REGISTRY_DIR", path_.c_str(), 1);
}

TempRegistry::~TempRegistry() {
  if (hadPrevious_)
    setenv("QUARNEL_REGISTRY_DIR", previous_.c_str(), 1);
  else
    unsetenv("QUARNEL_REGISTRY_DIR");
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quarnel::test
