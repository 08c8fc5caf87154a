#pragma once
// The processes of a program serving one test's runtime folder (their environment names it), and
// a run of the program to its end.

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace quarnel::test {

inline std::vector<pid_t> ServerProcesses(const std::string& runtimeFolder, const std::string& program) {
  std::vector<pid_t> found;
  const std::string marker = "QUARNEL_RUNTIME_DIR=" + runtimeFolder;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    std::string variable;
    bool ours = false;
    while (std::getline(environment, variable, '\0')) ours = ours || variable == marker;
    std::error_code error;
    if (ours && std::filesystem::read_symlink(entry.path() / "exe", error) == std::filesystem::path(program))
      found.push_back(std::stoi(name));
  }
  return found;
}

// Runs the program with the arguments in this process's environment; its exit code, -1 when it
// could not start or did not exit.
inline int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quarnel::test
