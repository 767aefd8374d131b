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

SystemClock::time_point fromLocalDateTime(const LocalDateTime& local) {
  std::tm fields{};
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  fields.tm_isdst = -1;
  return SystemClock::from_time_t(std::mktime(&fields));
}

std::string twoDigits(int value) {
  char buffer[16];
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
