#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "local_time.h"

namespace qv {

// The two kinds of traffic log file. They hold the same table `logdbtbl` and
// differ only in the width of `dir`: 5 in a minute file, 3 in a day file.
enum class LogFileKind { Minute, Day };

// The log root as the two services use it: the text up to and including the
// first ':', one backslash, then the rest ("D:syslog" -> "D:\syslog",
// "syslog" -> "\syslog", "" -> "\").
std::string NormaliseDrivePath(std::string_view text);

// "<yyyymmddhhnn>.ldt" and "<yyyymmdd>.xxx".
std::string minuteFileName(const LocalDateTime& moment);
std::string dayFileName(const LocalDateTime& moment);

// The exact statements that give a new file its table and index.
std::string createLogTableStatement(LogFileKind kind);
std::string createLogIndexStatement();

// Creates a new traffic log file with its table and index and leaves
// `connection` open on it. The file appears complete or not at all: it is
// built under a temporary name and moved into place, so a crash or a second
// creator never leaves a file without its table. If the file already exists
// (another creator won), the connection is simply opened on it.
void CreateLogDatabase(const std::filesystem::path& file, LogFileKind kind, DbConnection& connection);

}  // namespace qv
