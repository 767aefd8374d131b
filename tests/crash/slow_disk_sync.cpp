// Loaded with LD_PRELOAD into a child process: every fsync and fdatasync
// takes QV_SLOW_SYNC_MS milliseconds longer, as on a disk that a busy machine
// keeps waiting. Everything else passes on unchanged.
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

namespace {

void waitForTheDisk() {
  static const long milliseconds = [] {
    const char* text = getenv("QV_SLOW_SYNC_MS");
    return text ? atol(text) : 0L;
  }();
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  waitForTheDisk();
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  waitForTheDisk();
  return real(fd);
}
