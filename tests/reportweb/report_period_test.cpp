// The days of a period: the shortcuts on month, year and week ends, and the
// selection texts that name no period, with the message the page shows.
#include <gtest/gtest.h>

#include "report_period.h"

namespace qv {
namespace {

using namespace std::chrono;

// Builds a Day from a chrono year, month and day; every case below passes only dates that exist,
// so the expectations never depend on how an impossible date is handled.
Day day(int y, unsigned m, unsigned d) { return year{y} / month{m} / std::chrono::day{d}; }

// Each case fixes its own "today", so shortcutPeriod is checked without the clock. For example,
// LastMonth on 2024-03-31 must give February 1 to 29 as a whole calendar month, not the 31 days
// before March 31.
TEST(ReportPeriod, ShortcutsNameTheirDaysOnMonthYearAndWeekEnds) {
  const struct {
    const char* name;
    PeriodShortcut shortcut;
    Day today;
    Period period;
  } cases[] = {
      {"today", PeriodShortcut::Today, day(2024, 3, 1), {day(2024, 3, 1), day(2024, 3, 1)}},
      {"yesterday over a leap day", PeriodShortcut::Yesterday, day(2024, 3, 1), {day(2024, 2, 29), day(2024, 2, 29)}},
      {"yesterday over a year end", PeriodShortcut::Yesterday, day(2025, 1, 1), {day(2024, 12, 31), day(2024, 12, 31)}},
      // 2024-12-30 is a Monday, 2025-01-05 a Sunday: the week runs across the year end.
      {"this week on its Sunday", PeriodShortcut::ThisWeek, day(2025, 1, 5), {day(2024, 12, 30), day(2025, 1, 5)}},
      {"this week on its Monday", PeriodShortcut::ThisWeek, day(2024, 12, 30), {day(2024, 12, 30), day(2024, 12, 30)}},
      {"last 7 days across a month end", PeriodShortcut::Last7Days, day(2024, 3, 2), {day(2024, 2, 25), day(2024, 3, 2)}},
      {"this month on its first day", PeriodShortcut::ThisMonth, day(2024, 2, 1), {day(2024, 2, 1), day(2024, 2, 1)}},
      {"this month on its last day", PeriodShortcut::ThisMonth, day(2024, 2, 29), {day(2024, 2, 1), day(2024, 2, 29)}},
      {"last month in January", PeriodShortcut::LastMonth, day(2025, 1, 15), {day(2024, 12, 1), day(2024, 12, 31)}},
      {"last month: a leap February", PeriodShortcut::LastMonth, day(2024, 3, 31), {day(2024, 2, 1), day(2024, 2, 29)}},
      {"last month: a short February", PeriodShortcut::LastMonth, day(2023, 3, 31), {day(2023, 2, 1), day(2023, 2, 28)}},
      {"last 30 days over a year end", PeriodShortcut::Last30Days, day(2025, 1, 10), {day(2024, 12, 12), day(2025, 1, 10)}},
  };
  for (const auto& c : cases) {
    // Labels every failure in the loop with the case's name, because twelve cases share the same
    // two checks.
    SCOPED_TRACE(c.name);
    const Period period = shortcutPeriod(c.shortcut, c.today);
    // Compares dateText strings rather than Day values, so a failure prints readable dates on both
    // sides.
    EXPECT_EQ(dateText(period.first), dateText(c.period.first));
    EXPECT_EQ(dateText(period.last), dateText(c.period.last));
  }
  // Both ends count: 2024-02-25 through 2024-03-02 is 25, 26, 27, 28, 29, 1 and 2, which is seven
  // days. Likewise, 2024-12-12 through 2025-01-10 in the table is 20 plus 10, which is thirty
  // days.
  EXPECT_EQ(shortcutPeriod(PeriodShortcut::Last7Days, day(2024, 3, 2)).dayCount(), 7);
  EXPECT_EQ(shortcutPeriod(PeriodShortcut::Last30Days, day(2024, 3, 2)).dayCount(), 30);
  // The page offers seven shortcut buttons, the same number as the shortcut kinds exercised above.
  EXPECT_EQ(shortcutButtons().size(), 7u);
}

// weekStart goes back to the Monday on or before the given day. From Friday 2024-03-01 it steps
// back four days, across the leap day, to 2024-02-26.
TEST(ReportPeriod, WeeksBeginOnMonday) {
  EXPECT_EQ(dateText(weekStart(day(2024, 1, 1))), "2024/01/01");  // a Monday
  EXPECT_EQ(dateText(weekStart(day(2024, 1, 7))), "2024/01/01");  // its Sunday
  EXPECT_EQ(dateText(weekStart(day(2024, 3, 1))), "2024/02/26");  // a Friday after a leap day
}

// periodOfSelection takes the six selection texts and gives either a period or a problem message,
// never both. The cases require exact four-digit years (so "24" fails), two-digit months (so "1"
// fails), year 0000 rejected, and a span of at most 366 days counted inclusively: 2023-12-31 to
// 2024-12-31 is 367.
TEST(ReportPeriod, ASelectionNamesAPeriodOrSaysWhyNot) {
  const struct {
    std::vector<std::string> texts;  // first y, m, d, last y, m, d
    // An empty text marks a case that must be refused.
    std::string period;              // "first-last" or ""
    // Only needs to occur inside the actual message, so the full-width digits case checks just the
    // message's tail.
    std::string problem;
  } cases[] = {
      {{"2024", "02", "28", "2024", "03", "01"}, "2024/02/28-2024/03/01", ""},
      {{"2024", "12", "31", "2025", "01", "01"}, "2024/12/31-2025/01/01", ""},
      {{"2024", "05", "05", "2024", "05", "05"}, "2024/05/05-2024/05/05", ""},
      // A leap year is the longest period: 366 days, and not one more.
      {{"2024", "01", "01", "2024", "12", "31"}, "2024/01/01-2024/12/31", ""},
      {{"2023", "01", "01", "2024", "01", "01"}, "2023/01/01-2024/01/01", ""},
      {{"2023", "12", "31", "2024", "12", "31"}, "", "期間 2023/12/31 至 2024/12/31 共 367 天，最多 366 天"},
      {{"2024", "03", "02", "2024", "03", "01"}, "", "結束日 2024/03/01 在開始日 2024/03/02 之前"},
      {{"2023", "02", "29", "2023", "03", "01"}, "", "開始日 2023/02/29 不是存在的日期"},
      {{"2024", "04", "01", "2024", "04", "31"}, "", "結束日 2024/04/31 不是存在的日期"},
      {{"24", "04", "01", "2024", "04", "02"}, "", "開始日 24/04/01 不是存在的日期"},
      {{"2024", "13", "01", "2024", "04", "02"}, "", "開始日 2024/13/01 不是存在的日期"},
      {{"0000", "01", "01", "2024", "04", "02"}, "", "開始日 0000/01/01 不是存在的日期"},
      {{"２０２４", "01", "01", "2024", "04", "02"}, "", "不是存在的日期"},
      {{"2024", "1", "01", "2024", "04", "02"}, "", "開始日 2024/1/01 不是存在的日期"},
  };
  for (const auto& c : cases) {
    const auto& t = c.texts;
    // Gives each case a compact label, for example "20240228-20240301".
    SCOPED_TRACE(t[0] + t[1] + t[2] + "-" + t[3] + t[4] + t[5]);
    const PeriodChoice choice = periodOfSelection(t[0], t[1], t[2], t[3], t[4], t[5]);
    // A refused selection must leave period empty and carry a message containing the expected
    // text; find is used so that a partial expectation matches.
    if (c.period.empty()) {
      EXPECT_FALSE(choice.period);
      EXPECT_NE(choice.problem.find(c.problem), std::string::npos) << choice.problem;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences choice.period.
      ASSERT_TRUE(choice.period);
      EXPECT_EQ(dateText(choice.period->first) + "-" + dateText(choice.period->last), c.period);
      // An accepted selection carries no message at all.
      EXPECT_EQ(choice.problem, "");
    }
  }
}

}  // namespace
}  // namespace qv
