#pragma once
// Where the tests and benchmarks find the files they use: the built programs, the template database,
// scripts and data beside the tests. The build gives each path relative to the build folder
// (quarnel_build_paths in cmake/Quarnel.cmake), never whole: a compile command that names the
// clone's folder keeps the compiler cache from serving a clone at another path. A program finds its
// build folder at run time as the nearest folder above its own file that holds CMakeCache.txt, so a
// test program finds its files alike under ctest and when run by hand from build-asan/tests.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quarnel::test {

// The build folder of the running program; ends the program when it was not started from one.
inline const std::filesystem::path& BuildFolder() {
  static const std::filesystem::path folder = [] {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    for (fs::path candidate = program.parent_path(); !error && !candidate.empty(); candidate = candidate.parent_path()) {
      if (fs::exists(candidate / "CMakeCache.txt", error)) return candidate;
      if (candidate == candidate.root_path()) break;
    }
    std::fprintf(stderr, "%s is not in a build folder: no CMakeCache.txt above it\n", program.c_str());
    std::abort();
  }();
  return folder;
}

// A path the build gave relative to the build folder, made whole.
inline std::string FromBuildFolder(const char* relative) {
  return (BuildFolder() / relative).lexically_normal().string();
}

}  // namespace quarnel::test
