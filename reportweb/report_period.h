#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_time.h"

namespace qv {

using Day = std::chrono::year_month_day;

// A period of whole days, its first and last day included.
struct Period {
  Day first;
  Day last;

  int dayCount() const;
  // Every day from the first to the last.
  std::vector<Day> days() const;
  bool operator==(const Period&) const = default;
};

// The longest period a report covers: a leap year.
inline constexpr int kMostPeriodDays = 366;

// The shortcuts of the period selection, in the order of their buttons.
enum class PeriodShortcut { Today, Yesterday, ThisWeek, Last7Days, ThisMonth, LastMonth, Last30Days };
struct ShortcutButton {
  PeriodShortcut shortcut;
  const char* caption;
  const char* event;  // the event its button sends
};
const std::vector<ShortcutButton>& shortcutButtons();

// Weeks begin on Monday (ISO 8601, as the calendars of the office usually
// print them): the Monday of the week that holds `day`.
Day weekStart(Day day);

// The days a shortcut names on `today`: this week and this month run from
// their first day to today; last 7 and last 30 days end today; last month is
// the whole month before today's.
Period shortcutPeriod(PeriodShortcut shortcut, Day today);

Day dayOf(const LocalDateTime& moment);
Day dayBefore(Day day, int days);

// "yyyymmdd", as day files are named; "yyyy/mm/dd", as the pages show a day.
std::string dateStamp(Day day);
std::string dateText(Day day);

// A period as the selection bar gives it: the year text and the month and
// day texts ("01".."12", "01".."31") of its first and last day; or why they
// name none (a day that does not exist, a last day before the first, more
// than kMostPeriodDays days) as the page says it.
struct PeriodChoice {
  std::optional<Period> period;
  std::string problem;
};
PeriodChoice periodOfSelection(std::string_view firstYear, std::string_view firstMonth, std::string_view firstDay,
                               std::string_view lastYear, std::string_view lastMonth, std::string_view lastDay);

}  // namespace qv
