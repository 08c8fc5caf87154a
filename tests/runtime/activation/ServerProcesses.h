#pragma once
// The processes of a program serving one test's runtime folder (their environment names it).

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace quarnel::test
