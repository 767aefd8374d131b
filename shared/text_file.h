#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The whole content of a regular file, byte for byte; nullopt when it cannot
// be read or is no regular file (a folder, a FIFO, a device).
std::optional<std::string> readWholeFile(const std::filesystem::path& file);
// The same for a file that must be there: std::runtime_error "cannot read
// <what> <file>: <reason>" when it cannot be read.
std::string readRequiredFile(const std::filesystem::path& file, const std::string& what);

// The lines of a text: each ends with LF or CR LF, the last one may end
// without; nothing else is trimmed. An empty text has no lines.
std::vector<std::string> splitLines(std::string_view text);

// Who may read a file that replaceFileAtomically writes: its mode (less what
// the umask takes away) and, when given, its owner and group (root's tools
// writing a file that a service user reads). Both are set before the text is
// written, so the file is never readable by more than them.
struct FileAccess {
  mode_t mode = 0644;
  std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt;
};

// Replaces a file in one step: the text is written and synced under a
// temporary name beside it, then renamed over it, so a reader sees the old
// file or the new one, never half of one. Returns false (leaving the old file
// as it was, errno saying why) when that fails.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view text, const FileAccess& access = {});

}  // namespace qv
