/*
 * Reads the process's soft open-file limit with getrlimit, raises it to the hard limit with
 * setrlimit, and reports it as a count no larger than 2^30.
 */
#include "open_file_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace qv {

namespace {

// Without a reading, the kernel's usual default.
constexpr std::size_t kUnreadableLimit = 1024;

// Clamping keeps RLIM_INFINITY and other huge limits a usable size_t count.
std::size_t asCount(rlim_t limit) { return static_cast<std::size_t>(std::min<rlim_t>(limit, 1 << 30)); }

}  // namespace

std::size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kUnreadableLimit;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If raising fails, the old soft limit is reported.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return asCount(limit.rlim_cur);
}

std::size_t currentOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kUnreadableLimit;
  return asCount(limit.rlim_cur);
}

}  // namespace qv
