/*
 * Reads files whole, splits text into lines and replaces files through a temporary name beside
 * them. readRequiredFile wraps readWholeFile with an error message for files that must exist;
 * replaceFileAtomically is the write side.
 */
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qv {

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  // Not blocking on open: a FIFO named like a settings file would wait for a writer forever.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> text;
  // The type is checked on the opened descriptor, so it belongs to the same file that is then
  // read.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.emplace();
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        text->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        text.reset();
        break;
      }
    }
  }
  ::close(fd);
  return text;
}

std::string readRequiredFile(const std::filesystem::path& file, const std::string& what) {
  const std::string failure = "cannot read " + what + " " + file.string() + ": ";
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error) throw std::runtime_error(failure + error.message());
  if (status.type() != std::filesystem::file_type::regular) throw std::runtime_error(failure + "not a regular file");
  // Cleared so the message shows the errno left by the failing open or read.
  errno = 0;
  auto text = readWholeFile(file);
  if (!text) throw std::runtime_error(failure + std::strerror(errno));
  return std::move(*text);
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    // Example: "a\r\nb\n\n" gives "a", "b" and ""; a final LF opens no empty line.
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

bool replaceFileAtomically(const std::filesystem::path& file, std::string_view text, const FileAccess& access) {
  std::filesystem::path temporary = file;
  temporary += ".tmp-" + std::to_string(::getpid());
  // A temporary file left by an earlier writer with this process id may have another mode.
  ::unlink(temporary.c_str());
  // O_EXCL after the unlink: the file is created here with this mode, never reused.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, access.mode);
  if (fd < 0) return false;
  bool written = (!access.owner || ::fchown(fd, access.owner->first, access.owner->second) == 0) &&
                 ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // close runs first so the descriptor is closed even when an earlier step failed; its own failure
  // also counts.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;  // the caller's reason, not the cleanup's
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace qv
