#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The whole content of a regular file, byte for byte; nullopt when it cannot
// be read or is no regular file (a folder, a FIFO, a device).
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// The lines of a text: each ends with LF or CR LF, the last one may end
// without; nothing else is trimmed. An empty text has no lines.
std::vector<std::string> splitLines(std::string_view text);

// Replaces a file in one step: the text is written and synced under a
// temporary name beside it, then renamed over it, so a reader sees the old
// file or the new one, never half of one. Returns false (leaving the old file
// as it was) when that fails.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace qv
