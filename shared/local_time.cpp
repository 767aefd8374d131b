/*
 * Converts between system-clock moments and local calendar readings, and writes and reads the
 * digit stamps that name log files. Both conversions go through std::tm with localtime_r and
 * mktime, so they follow the process's time zone. The stamp writers zero-pad each field, and
 * readingOfStamp reads such a stamp back by fixed character positions.
 */
#include "local_time.h"

#include <cstdio>
#include <ctime>

namespace qv {

LocalDateTime toLocalDateTime(SystemClock::time_point moment) {
  const std::time_t seconds = SystemClock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

SystemClock::time_point fromLocalDateTime(const LocalDateTime& reading) {
  std::tm local{};
  local.tm_year = reading.year - 1900;
  local.tm_mon = reading.month - 1;
  local.tm_mday = reading.day;
  local.tm_hour = reading.hour;
  local.tm_min = reading.minute;
  local.tm_sec = reading.second;
  // A tm_isdst of -1 lets mktime decide whether daylight saving applies at that local time; a
  // fixed 0 or 1 would shift a reading taken in the other season by an hour.
  local.tm_isdst = -1;
  return SystemClock::from_time_t(std::mktime(&local));
}

LocalDateTime readingOfStamp(std::string_view stamp) {
  const auto field = [&](std::size_t at, std::size_t length) {
    // A field past the end of the stamp reads as 0. For an eight-character date stamp, field(8, 2)
    // needs 10 characters, so hour and minute come out 0. std::stoi throws on a field with no
    // leading digits.
    return at + length <= stamp.size() ? std::stoi(std::string(stamp.substr(at, length))) : 0;
  };
  return {field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), 0};
}

std::string twoDigits(int value) {
  char buffer[16];
  // "%02d" pads to at least two digits; a wider value prints in full, and 16 bytes hold any int.
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string dateStamp(const LocalDateTime& moment) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", moment.year, moment.month, moment.day);
  return buffer;
}

std::string minuteStamp(const LocalDateTime& moment) {
  return dateStamp(moment) + twoDigits(moment.hour) + twoDigits(moment.minute);
}

}  // namespace qv
