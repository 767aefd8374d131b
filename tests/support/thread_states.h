#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qv::testing {

// A thread of a process as the kernel reports it in /proc/<pid>/task/<tid>.
struct ThreadState {
  pid_t tid = 0;
  std::string name;
  int nice = 0;
};

// From /proc/<pid>/task/<tid>/stat: the name is in parentheses (it may hold
// spaces), the nice value is the 19th field.
inline ThreadState threadState(pid_t pid, pid_t tid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  ThreadState state;
  state.tid = tid;
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return state;
  state.name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // Fields 3 to 18 come before the nice value.
  for (int i = 3; i <= 18; ++i) rest >> field;
  rest >> state.nice;
  return state;
}

// Every thread of the process `pid` still running.
inline std::vector<ThreadState> threadStates(pid_t pid) {
  std::vector<ThreadState> states;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const ThreadState state = threadState(pid, static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    if (!state.name.empty()) states.push_back(state);
  }
  return states;
}

// The nice value of the scheduling group (autogroup) of the process `pid`,
// from /proc/<pid>/autogroup ("/autogroup-<n> nice <value>"); none on a
// kernel without such groups.
inline std::optional<int> schedulingGroupNice(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/autogroup");
  std::string name, word;
  int nice = 0;
  if (!(file >> name >> word >> nice)) return std::nullopt;
  return nice;
}

}  // namespace qv::testing
