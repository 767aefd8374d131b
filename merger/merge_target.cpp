#include "merge_target.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace qv {

LocalDateTime mergeTargetMinute(const LocalDateTime& now) {
  constexpr int kMinutesBack = 2;
  int minuteOfDay = now.hour * 60 + now.minute - kMinutesBack;
  std::chrono::sys_days day = std::chrono::year_month_day{
      std::chrono::year{now.year}, std::chrono::month{static_cast<unsigned>(now.month)},
      std::chrono::day{static_cast<unsigned>(now.day)}};
  if (minuteOfDay < 0) {
    minuteOfDay += 24 * 60;
    day -= std::chrono::days{1};
  }
  const std::chrono::year_month_day date{day};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), minuteOfDay / 60, minuteOfDay % 60, 0};
}

std::optional<std::string> minuteStampOfFileName(std::string_view fileName) {
  constexpr std::size_t kStampLength = 12;
  constexpr std::string_view kExtension = ".ldt";
  if (fileName.size() != kStampLength + kExtension.size() || fileName.substr(kStampLength) != kExtension) {
    return std::nullopt;
  }
  const std::string_view stamp = fileName.substr(0, kStampLength);
  if (!std::all_of(stamp.begin(), stamp.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  return std::string(stamp);
}

std::string dayFileNameOfMinuteStamp(std::string_view minuteStamp) {
  return std::string(minuteStamp.substr(0, 8)) + ".xxx";
}

}  // namespace qv
