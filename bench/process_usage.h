#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace qv::bench {

// The CPU time (user and system) a process has used so far, its ended threads included.
inline double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Peaks of a process's memory, threads and open files, sampled each second.
struct ProcessPeaks {
  long rssKiB = 0, threads = 0, openFiles = 0;
};

inline void sample(pid_t pid, ProcessPeaks& peaks) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) peaks.rssKiB = std::max(peaks.rssKiB, std::stol(line.substr(6)));
    if (line.starts_with("Threads:")) peaks.threads = std::max(peaks.threads, std::stol(line.substr(8)));
  }
  long open = 0;
  std::error_code error;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    ++open;
  }
  peaks.openFiles = std::max(peaks.openFiles, open);
}

// The machine's load average over 1, 5 and 15 minutes.
inline std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace qv::bench
