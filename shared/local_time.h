#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// One reading of the local clock, to the second.
struct LocalDateTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60
};

using SystemClock = std::chrono::system_clock;
// Where a program reads the time; tests hand in a clock of their own.
using ClockSource = std::function<SystemClock::time_point()>;

LocalDateTime toLocalDateTime(SystemClock::time_point moment);
// The moment of a local reading; out-of-range fields carry over (minute 60
// is the next hour's 0, day 0 the last day of the month before).
SystemClock::time_point fromLocalDateTime(const LocalDateTime& reading);

// Two-digit, zero-padded decimal text of a clock field ("05").
std::string twoDigits(int value);
// "yyyymmdd" and "yyyymmddhhnn" of a reading.
std::string dateStamp(const LocalDateTime& moment);
std::string minuteStamp(const LocalDateTime& moment);
// The reading a stamp of eight or twelve digits stands for (0:00 of a date
// stamp); the caller has checked that it is all digits.
LocalDateTime readingOfStamp(std::string_view stamp);

}  // namespace qv
