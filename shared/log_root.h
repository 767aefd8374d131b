#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "local_time.h"

namespace qv {

// The layout of the traffic log below its root, the one contract that every
// program holds to:
//
//   <log root>\<client>\                     client directory (one per firewall)
//   <client directory><yyyymmddhhnn>.ldt     minute file, written by the collector
//   <client directory><yyyymmdd>.xxx         day file, written by the merger
//   <client directory>dnsname.xxx            host-name database
//   <log root>\peltrane.xxx                  port-flow database
//   <log root>\daytotals.xxx                 each day file's totals, written by the merger
//
// Paths are built as texts, spelled as the settings hold them (backslashes,
// perhaps a drive letter), and become native paths only at the end
// (toNativePath): a log root that ends in a separator names the same files.

// The log root as the two services use it (`NormaliseDrivePath`): the text up
// to and including the first ':', one backslash, then the rest ("D:syslog" ->
// "D:\syslog", "syslog" -> "\syslog", "" -> "\").
std::string NormaliseDrivePath(std::string_view text);

// "<yyyymmddhhnn>.ldt" and "<yyyymmdd>.xxx", of a stamp or of a clock reading.
std::string minuteFileName(std::string_view minuteStamp);
std::string minuteFileName(const LocalDateTime& moment);
std::string dayFileName(std::string_view dateStamp);
std::string dayFileName(const LocalDateTime& moment);

// The stamp a file name stands for: twelve digits and ".ldt", eight digits
// and ".xxx", exactly (lower case, nothing before or after); nullopt for any
// other name, such as a file set aside as "<name>.bad".
std::optional<std::string> minuteStampOfFileName(std::string_view fileName);
std::optional<std::string> dateStampOfDayFileName(std::string_view fileName);

// The day file a minute file is merged into: the day file of its date in the
// same client directory; nullopt when `minuteFile` names no minute file.
std::optional<std::filesystem::path> dayFileOfMinuteFile(const std::filesystem::path& minuteFile);

// Why `text` cannot stand as one name in a directory of the log root (a
// client directory, or a part of a file name chosen in a report's selection):
// a path separator or ".." would lead to another directory, and a control
// character (NUL above all, which ends a path early) names no file either.
// nullopt when it can.
std::optional<std::string> pathPartProblem(std::string_view text);

// Why `entry` of the client list cannot be a client: besides the rule of
// pathPartProblem, an empty entry or "." would name the log root itself.
std::optional<std::string> clientEntryProblem(std::string_view entry);

// One client's directory and the files in it.
class ClientDirectory {
 public:
  // `text`: the directory as its path text, "<log root>\<client>\".
  explicit ClientDirectory(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  std::filesystem::path path() const;
  std::filesystem::path minuteFile(std::string_view minuteStamp) const;
  std::filesystem::path dayFile(std::string_view dateStamp) const;
  std::filesystem::path hostNameDatabase() const;

 private:
  std::string text_;
};

// A log root, as the text of `logpath` (normalised for the services, as
// stored for the report server and the configuration tool).
class LogRoot {
 public:
  explicit LogRoot(std::string text = "") : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  std::filesystem::path path() const;
  ClientDirectory clientDirectory(std::string_view client) const;
  std::filesystem::path portFlowDatabase() const;
  std::filesystem::path dayTotalsDatabase() const;

  // The day file that a report's selection names: the selected client's
  // directory and the date texts as typed, nothing trimmed or checked for a
  // real date. nullopt when the client cannot be one (clientEntryProblem) or
  // a date text would lead elsewhere (pathPartProblem): such a selection
  // names no file, while an ordinary one names the file it always did.
  std::optional<std::filesystem::path> selectedDayFile(std::string_view client, std::string_view year,
                                                       std::string_view month, std::string_view day) const;

 private:
  std::string text_;
};

}  // namespace qv
