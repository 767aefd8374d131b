#pragma once

#include <chrono>
#include <functional>
#include <string>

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
// The moment a local reading names (the first of two in an hour that the
// clock repeats).
SystemClock::time_point fromLocalDateTime(const LocalDateTime& local);

// Two-digit, zero-padded decimal text of a clock field ("05").
std::string twoDigits(int value);
// "yyyymmdd" and "yyyymmddhhnn" of a reading.
std::string dateStamp(const LocalDateTime& moment);
std::string minuteStamp(const LocalDateTime& moment);

}  // namespace qv
