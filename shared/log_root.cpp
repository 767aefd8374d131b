/*
 * Builds the path texts of the traffic log layout, and recognises file names that follow it.
 * LogRoot appends "\<client>\" to its own text to make a ClientDirectory, which appends file names
 * to that text. Both become native paths only through toNativePath. stampOf reverses the file-name
 * builders, and dayFileOfMinuteFile uses it to cut a minute stamp down to its date.
 * pathPartProblem and clientEntryProblem vet the texts of a report's selection before
 * selectedDayFile joins them into a path.
 */
#include "log_root.h"

#include <algorithm>

#include "native_path.h"

namespace qv {
namespace {

constexpr std::string_view kMinuteExtension = ".ldt";
constexpr std::string_view kDayExtension = ".xxx";
constexpr std::size_t kMinuteStampLength = 12;
constexpr std::size_t kDateStampLength = 8;

// The digits before `extension` when `fileName` is exactly `digits` of them and the extension.
std::optional<std::string> stampOf(std::string_view fileName, std::size_t digits, std::string_view extension) {
  // The length check comes first, so substr(digits) is always in range. A set-aside "<name>.bad"
  // fails on length alone.
  if (fileName.size() != digits + extension.size() || fileName.substr(digits) != extension) return std::nullopt;
  const std::string_view stamp = fileName.substr(0, digits);
  // Only ASCII digits pass, so twelve letters followed by ".ldt" are not a minute file.
  if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::string(stamp);
}

// This covers NUL and the other bytes below 0x20, plus DEL. Bytes from 0x80 up are not control
// characters, so non-ASCII names pass.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string NormaliseDrivePath(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::size_t head = colon == std::string_view::npos ? 0 : colon + 1;
  std::string result(text.substr(0, head));
  result += '\\';
  result += text.substr(head);
  return result;
}

std::string minuteFileName(std::string_view minuteStamp) { return std::string(minuteStamp) + std::string(kMinuteExtension); }
std::string minuteFileName(const LocalDateTime& moment) { return minuteFileName(minuteStamp(moment)); }
std::string dayFileName(std::string_view dateStamp) { return std::string(dateStamp) + std::string(kDayExtension); }
std::string dayFileName(const LocalDateTime& moment) { return dayFileName(dateStamp(moment)); }

std::optional<std::string> minuteStampOfFileName(std::string_view fileName) {
  return stampOf(fileName, kMinuteStampLength, kMinuteExtension);
}

std::optional<std::string> dateStampOfDayFileName(std::string_view fileName) {
  return stampOf(fileName, kDateStampLength, kDayExtension);
}

std::optional<std::filesystem::path> dayFileOfMinuteFile(const std::filesystem::path& minuteFile) {
  const auto stamp = minuteStampOfFileName(minuteFile.filename().string());
  if (!stamp) return std::nullopt;
  // The first eight digits of a twelve-digit minute stamp are its date. The day file is looked for
  // in the minute file's own directory.
  return minuteFile.parent_path() / dayFileName(std::string_view(*stamp).substr(0, kDateStampLength));
}

std::optional<std::string> pathPartProblem(std::string_view text) {
  if (text.find_first_of("/\\") != std::string_view::npos) return "it holds a path separator";
  // Any occurrence counts, so a name like "a..b" is refused too, not only a bare "..".
  if (text.find("..") != std::string_view::npos) return "it holds \"..\"";
  if (std::any_of(text.begin(), text.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); })) {
    return "it holds a control character";
  }
  return std::nullopt;
}

std::optional<std::string> clientEntryProblem(std::string_view entry) {
  if (entry.empty()) return "it is empty";
  // ".." needs no case of its own here, because pathPartProblem refuses it.
  if (entry == ".") return "it names the log root itself";
  return pathPartProblem(entry);
}

std::filesystem::path ClientDirectory::path() const { return toNativePath(text_); }

std::filesystem::path ClientDirectory::minuteFile(std::string_view minuteStamp) const {
  return toNativePath(text_ + minuteFileName(minuteStamp));
}

std::filesystem::path ClientDirectory::dayFile(std::string_view dateStamp) const {
  return toNativePath(text_ + dayFileName(dateStamp));
}

std::filesystem::path ClientDirectory::hostNameDatabase() const { return toNativePath(text_ + "dnsname.xxx"); }

std::filesystem::path LogRoot::path() const { return toNativePath(text_); }

ClientDirectory LogRoot::clientDirectory(std::string_view client) const {
  // The root's text is used as stored. A root ending in a backslash therefore gives a doubled
  // separator, which names the same directory.
  return ClientDirectory(text_ + "\\" + std::string(client) + "\\");
}

std::filesystem::path LogRoot::portFlowDatabase() const { return toNativePath(text_ + "\\peltrane.xxx"); }
std::filesystem::path LogRoot::dayTotalsDatabase() const { return toNativePath(text_ + "\\daytotals.xxx"); }

std::optional<std::filesystem::path> LogRoot::selectedDayFile(std::string_view client, std::string_view year,
                                                              std::string_view month, std::string_view day) const {
  // The selection is refused before any path text is built from it.
  if (clientEntryProblem(client)) return std::nullopt;
  for (const std::string_view part : {year, month, day}) {
    if (pathPartProblem(part)) return std::nullopt;
  }
  // The three texts are joined as typed, with no padding. A month "1" and day "5" give "15", not
  // "0105", so such a selection names a file that dateStamp never produces.
  return clientDirectory(client).dayFile(std::string(year) + std::string(month) + std::string(day));
}

}  // namespace qv
