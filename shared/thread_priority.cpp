#include "thread_priority.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace qv {

namespace {

constexpr const char* kOwnGroup = "/proc/self/autogroup";

}  // namespace

int ownNiceValue() {
  // -1 is a nice value too: only errno tells a failure, and for the calling thread there is none.
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

void raiseOwnNiceValue(int nice) {
  const int current = ownNiceValue();
  const int target = std::min(nice, 19);
  if (target > current) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), target);
}

std::optional<std::string> raiseOwnSessionGroupNice(int nice) {
  if (::getsid(0) != ::getpid()) return std::nullopt;
  // "/autogroup-<n> nice <value>"
  std::ifstream group(kOwnGroup);
  std::string name, word;
  int current = 0;
  if (!(group >> name >> word >> current)) return std::nullopt;
  const int target = std::min(nice, 19);
  if (target <= current) return std::nullopt;
  const std::string text = std::to_string(target);
  int error = 0;
  // The kernel takes one such change in a tenth of a second from an unprivileged process.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(kOwnGroup, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::string(kOwnGroup) + ": " + std::strerror(errno);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    error = errno;
    ::close(fd);
    if (written) return std::nullopt;
    if (error != EAGAIN) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::string(kOwnGroup) + ": " + std::strerror(error);
}

}  // namespace qv
