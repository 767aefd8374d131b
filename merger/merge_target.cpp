/*
 * Moves `now` back two minutes on a minute-of-day count, borrowing one calendar day through
 * sys_days when the count drops below zero.
 */
#include "merge_target.h"

#include <chrono>

namespace qv {

LocalDateTime mergeTargetMinute(const LocalDateTime& now) {
  constexpr int kMinutesBack = 2;
  int minuteOfDay = now.hour * 60 + now.minute - kMinutesBack;
  std::chrono::sys_days day = std::chrono::year_month_day{
      std::chrono::year{now.year}, std::chrono::month{static_cast<unsigned>(now.month)},
      std::chrono::day{static_cast<unsigned>(now.day)}};
  // At 00:01 the count is 61 - 2 = -1, so it becomes 1439 (23:59) on the day before; sys_days
  // carries this across month and year ends.
  if (minuteOfDay < 0) {
    minuteOfDay += 24 * 60;
    day -= std::chrono::days{1};
  }
  const std::chrono::year_month_day date{day};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), minuteOfDay / 60, minuteOfDay % 60, 0};
}

}  // namespace qv
