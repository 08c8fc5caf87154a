#pragma once
// The server program as the cross-process benchmarks start and watch it: registration, the process
// that serves a runtime folder, and the CPU time of a process.

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/BuildTree.h"

extern char** environ;

namespace quarnel::bench {

inline double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline bool RegisterServerProgram() {
  const std::string program = quarnel::test::FromBuildFolder(QUARNEL_PROGRAM_PATH);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-RegServer"), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The server process serving this runtime folder (its environment names it); 0 when none.
inline pid_t ServerProcess(const std::string& runtimeFolder) {
  const std::string marker = "QUARNEL_RUNTIME_DIR=" + runtimeFolder;
  const std::filesystem::path program = quarnel::test::FromBuildFolder(QUARNEL_PROGRAM_PATH);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error) != program) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environment, variable, '\0')) {
      if (variable == marker) return static_cast<pid_t>(std::stoi(name));
    }
  }
  return 0;
}

// User plus system CPU seconds of a process, from fields 14 and 15 of /proc/<pid>/stat.
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');  // the command name may hold spaces
  if (end == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  for (int index = 3; index <= 13; ++index) fields >> field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace quarnel::bench
