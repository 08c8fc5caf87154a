#pragma once
// The process's own memory figures, for benchmarks that report what an operation adds.

#include <fstream>
#include <string>

// A field of a process's status in MiB ("VmHWM:" the peak resident memory, "VmRSS:" the present), of
// this process or the one whose id is given.
inline double StatusMiB(const std::string& field, const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  return 0;
}

// Starts a new peak ("VmHWM:") at the present resident size.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
