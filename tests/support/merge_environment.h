#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "db_thread.h"

namespace qv::testing {

// The system clock's reading at a local wall-clock time.
inline SystemClock::time_point localMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return SystemClock::from_time_t(std::mktime(&fields));
}

// Merge jobs on a fixed clock whose reports are kept for the test to read.
class RecordingMergeEnvironment {
 public:
  explicit RecordingMergeEnvironment(SystemClock::time_point now) {
    environment.clock = [now] { return now; };
    environment.report = [this](const std::string& message) {
      std::lock_guard lock(mutex_);
      reports_.push_back(message);
    };
  }
  std::vector<std::string> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  bool reported(const std::string& part) const {
    for (const auto& report : reports()) {
      if (report.find(part) != std::string::npos) return true;
    }
    return false;
  }

  MergeJobEnvironment environment;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
};

}  // namespace qv::testing
