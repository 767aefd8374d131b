#include "thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv {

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

}  // namespace qv
