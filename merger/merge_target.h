#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "local_time.h"

namespace qv {

// The minute a merge job targets: the minute that began two minutes before
// the minute of `now`, in wall-clock arithmetic (seconds dropped). It falls on
// the previous calendar day at 00:00 and 00:01, across month and year ends.
LocalDateTime mergeTargetMinute(const LocalDateTime& now);

// The stamp "yyyymmddhhnn" of a minute file name "yyyymmddhhnn.ldt"; nullopt
// for any other name.
std::optional<std::string> minuteStampOfFileName(std::string_view fileName);

// The day file name "yyyymmdd.xxx" that a minute of stamp "yyyymmddhhnn" is
// merged into.
std::string dayFileNameOfMinuteStamp(std::string_view minuteStamp);

}  // namespace qv
