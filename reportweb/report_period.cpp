/*
 * Turns the selection bar's typed year, month and day texts into a checked Period of whole days,
 * and works out the days each period shortcut names for a given today. Texts are parsed strictly
 * as fixed-width digits and made into std::chrono calendar days. A selection is refused with a
 * problem text the page shows when a day does not exist, the last day comes before the first, or
 * the span is longer than kMostPeriodDays. Day arithmetic runs on sys_days, so month and year
 * boundaries need no special handling.
 */
#include "report_period.h"

#include <algorithm>
#include <cstdio>

namespace qv {
namespace {

using std::chrono::sys_days;

// A whole number of exactly `digits` digits.
std::optional<int> digitsValue(std::string_view text, std::size_t digits) {
  // Only ASCII digits in exactly the given count pass: "2024" for 4 gives 2024, while "24", "+024"
  // or " 2024" give nullopt, so no sign, blank or short text is accepted.
  if (text.size() != digits || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// The day the texts name, if it exists: a four-digit year from 0001.
std::optional<Day> dayOfTexts(std::string_view year, std::string_view month, std::string_view day) {
  const auto y = digitsValue(year, 4), m = digitsValue(month, 2), d = digitsValue(day, 2);
  // Year 0000 is refused here because std::chrono::year would accept it; month and day ranges are
  // left to ok() below.
  if (!y || !m || !d || *y < 1) return std::nullopt;
  const Day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                 std::chrono::day{static_cast<unsigned>(*d)}};
  // ok() catches days the month lacks: 2023/02/29 and 2024/04/31 give nullopt, while 2024/02/29
  // passes.
  if (!date.ok()) return std::nullopt;
  return date;
}

// Echoes the texts as typed, because a day that failed to parse has no Day to format.
std::string typedDate(std::string_view year, std::string_view month, std::string_view day) {
  return std::string(year) + "/" + std::string(month) + "/" + std::string(day);
}

}  // namespace

// Counts both ends: 2024/01/01 to 2024/12/31 is 365 + 1 = 366 days. With the last day before the
// first, the count is zero or negative.
int Period::dayCount() const { return static_cast<int>((sys_days{last} - sys_days{first}).count()) + 1; }

std::vector<Day> Period::days() const {
  std::vector<Day> days;
  // Steps through sys_days so month ends roll over; yields an empty vector when the last day
  // precedes the first.
  for (sys_days day{first}; day <= sys_days{last}; day += std::chrono::days{1}) days.emplace_back(day);
  return days;
}

const std::vector<ShortcutButton>& shortcutButtons() {
  static const std::vector<ShortcutButton> buttons = {
      {PeriodShortcut::Today, "今天", "periodToday"},
      {PeriodShortcut::Yesterday, "昨天", "periodYesterday"},
      {PeriodShortcut::ThisWeek, "本週", "periodThisWeek"},
      {PeriodShortcut::Last7Days, "最近7天", "periodLast7Days"},
      {PeriodShortcut::ThisMonth, "本月", "periodThisMonth"},
      {PeriodShortcut::LastMonth, "上個月", "periodLastMonth"},
      {PeriodShortcut::Last30Days, "最近30天", "periodLast30Days"},
  };
  return buttons;
}

Day weekStart(Day day) {
  const std::chrono::weekday weekday{sys_days{day}};
  // iso_encoding runs from 1 (Monday) to 7 (Sunday), so Sunday 2024/03/10 goes back 6 days to
  // Monday 2024/03/04, and a Monday stays put.
  return Day{sys_days{day} - std::chrono::days{weekday.iso_encoding() - 1}};
}

Day dayBefore(Day day, int days) { return Day{sys_days{day} - std::chrono::days{days}}; }

Period shortcutPeriod(PeriodShortcut shortcut, Day today) {
  switch (shortcut) {
    case PeriodShortcut::Today: return {today, today};
    case PeriodShortcut::Yesterday: return {dayBefore(today, 1), dayBefore(today, 1)};
    case PeriodShortcut::ThisWeek: return {weekStart(today), today};
    // Six days back plus today makes seven days; the 30-day case below likewise goes back 29.
    case PeriodShortcut::Last7Days: return {dayBefore(today, 6), today};
    case PeriodShortcut::ThisMonth: return {today.year() / today.month() / 1, today};
    case PeriodShortcut::LastMonth: {
      // Subtracting a month from a year_month wraps the year: January 2024 gives December 2023,
      // whose last day comes from std::chrono::last.
      const std::chrono::year_month previous = std::chrono::year_month{today.year(), today.month()} -
                                               std::chrono::months{1};
      return {previous / 1, Day{previous / std::chrono::last}};
    }
    case PeriodShortcut::Last30Days: return {dayBefore(today, 29), today};
  }
  // Reached only for a value outside the enumerators, which falls back to today alone.
  return {today, today};
}

Day dayOf(const LocalDateTime& moment) {
  return Day{std::chrono::year{moment.year}, std::chrono::month{static_cast<unsigned>(moment.month)},
             std::chrono::day{static_cast<unsigned>(moment.day)}};
}

std::string dateStamp(Day day) {
  char text[16];
  // Zero-padded: 2024/3/5 gives "20240305", eight characters within the 16-byte buffer.
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

std::string dateText(Day day) {
  const std::string stamp = dateStamp(day);
  // Slices the stamp into year, month and day, so "20240305" shows as "2024/03/05".
  return stamp.substr(0, 4) + "/" + stamp.substr(4, 2) + "/" + stamp.substr(6, 2);
}

PeriodChoice periodOfSelection(std::string_view firstYear, std::string_view firstMonth, std::string_view firstDay,
                               std::string_view lastYear, std::string_view lastMonth, std::string_view lastDay) {
  const auto first = dayOfTexts(firstYear, firstMonth, firstDay);
  // Checks run in a fixed order (first day, last day, order, length), and only the first problem
  // found is reported.
  if (!first) return {std::nullopt, "開始日 " + typedDate(firstYear, firstMonth, firstDay) + " 不是存在的日期"};
  const auto last = dayOfTexts(lastYear, lastMonth, lastDay);
  if (!last) return {std::nullopt, "結束日 " + typedDate(lastYear, lastMonth, lastDay) + " 不是存在的日期"};
  const Period period{*first, *last};
  if (sys_days{*last} < sys_days{*first}) {
    return {std::nullopt, "結束日 " + dateText(*last) + " 在開始日 " + dateText(*first) + " 之前"};
  }
  // A full leap year of 366 days passes; 367 days are refused.
  if (period.dayCount() > kMostPeriodDays) {
    return {std::nullopt, "期間 " + dateText(*first) + " 至 " + dateText(*last) + " 共 " +
                              std::to_string(period.dayCount()) + " 天，最多 " + std::to_string(kMostPeriodDays) +
                              " 天"};
  }
  return {period, ""};
}

}  // namespace qv
