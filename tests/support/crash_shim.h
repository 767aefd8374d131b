#pragma once

// Running a child process under the crash shim (crash/crash_after_file_operation.cpp),
// which ends it right after its n-th file operation.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv::testing {

// The exit code of a child that the shim ended.
inline constexpr int kCrashExitCode = 86;

// A crash of the process, not of the machine, is injected: the page cache
// keeps what was written either way, so a file system in memory shows the
// same and spares the hundreds of syncs the runs make a shared disk.
inline std::filesystem::path memoryBackedDirectory() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
}

// ASAN_OPTIONS for a sanitized child: the shim is preloaded ahead of the
// sanitizer's runtime, which it would otherwise refuse.
inline std::string asanOptionsWithShim() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string(given ? given : "") + ":verify_asan_link_order=0";
}

}  // namespace qv::testing
