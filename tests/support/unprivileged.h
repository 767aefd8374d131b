#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qv::testing {

// The user and group id of "nobody" on Debian.
constexpr uid_t kNobody = 65534;
// An id of no user of the system: a stranger to every file but its own.
constexpr uid_t kStranger = 65533;

// Runs `work` in a child process that has dropped root to the user and group
// `id`, as the services run, and returns its result (-1 if the child could
// not drop privileges or died). The tests run as root, which may do what the
// services may not.
inline int runAsUser(uid_t id, const std::function<int()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(255);
    _exit(work());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

inline int runAsNobody(const std::function<int()>& work) { return runAsUser(kNobody, work); }

}  // namespace qv::testing
