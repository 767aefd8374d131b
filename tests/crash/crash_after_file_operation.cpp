// Loaded with LD_PRELOAD into a child process: counts the calls that change
// files (create, write, sync, truncate, link, rename, unlink) and ends the
// process at once, as a crash would, right after the one whose number
// QV_CRASH_AFTER_FILE_OPERATION names. Without that variable it only passes
// calls on. The exit code 86 tells the test that the crash happened.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int kCrashExitCode = 86;

long crashAfter() {
  static const long limit = [] {
    const char* text = getenv("QV_CRASH_AFTER_FILE_OPERATION");
    return text ? atol(text) : 0L;
  }();
  return limit;
}

std::atomic<long> operations{0};

// Called after a file-changing call has returned.
void counted() {
  const long limit = crashAfter();
  if (limit > 0 && ++operations == limit) _exit(kCrashExitCode);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

template <typename Result>
Result afterCall(Result result) {
  counted();
  return result;
}

}  // namespace

#define QV_PASS_ON(result, name, parameters, arguments)                     \
  extern "C" result name parameters {                                       \
    static const auto real = next<result(*) parameters>(#name);             \
    return afterCall(real arguments);                                       \
  }

QV_PASS_ON(ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
QV_PASS_ON(ssize_t, pwrite, (int fd, const void* data, size_t size, off_t at), (fd, data, size, at))
QV_PASS_ON(ssize_t, pwrite64, (int fd, const void* data, size_t size, off64_t at), (fd, data, size, at))
QV_PASS_ON(int, fsync, (int fd), (fd))
QV_PASS_ON(int, fdatasync, (int fd), (fd))
QV_PASS_ON(int, ftruncate, (int fd, off_t size), (fd, size))
QV_PASS_ON(int, ftruncate64, (int fd, off64_t size), (fd, size))
QV_PASS_ON(int, unlink, (const char* path), (path))
QV_PASS_ON(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
QV_PASS_ON(int, rename, (const char* from, const char* to), (from, to))
QV_PASS_ON(int, renameat, (int fromDir, const char* from, int toDir, const char* to), (fromDir, from, toDir, to))
QV_PASS_ON(int, link, (const char* from, const char* to), (from, to))
QV_PASS_ON(int, linkat, (int fromDir, const char* from, int toDir, const char* to, int flags),
           (fromDir, from, toDir, to, flags))

// Opening counts only when it may create the file.
#define QV_PASS_ON_OPEN(name, parameters, arguments)                        \
  extern "C" int name parameters {                                          \
    mode_t mode = 0;                                                        \
    if (flags & (O_CREAT | O_TMPFILE)) {                                    \
      va_list rest;                                                         \
      va_start(rest, flags);                                                \
      mode = va_arg(rest, mode_t);                                          \
      va_end(rest);                                                         \
    }                                                                       \
    static const auto real = next<int (*) parameters>(#name);               \
    const int fd = real arguments;                                          \
    if (flags & (O_CREAT | O_TMPFILE)) counted();                           \
    return fd;                                                              \
  }

QV_PASS_ON_OPEN(open, (const char* path, int flags, ...), (path, flags, mode))
QV_PASS_ON_OPEN(open64, (const char* path, int flags, ...), (path, flags, mode))
QV_PASS_ON_OPEN(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
QV_PASS_ON_OPEN(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
