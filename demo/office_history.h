#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "local_time.h"

namespace qv::demo {

// Gives the demo client a week (or `days`) of history before `now`, the way
// the system makes it: the collector's minute files of past minutes filled
// with office traffic (ClientMinuteFiles, the collector's own writer, at
// arrival times of those days), then merged into their day files by the
// merger's own job (TdbThread, on a clock set just after the last of them).
// Each hour gets one minute file (at half past) whose lines stand for the
// hour's traffic, busy in office hours and quiet at night and at weekends.
//
// A day whose day file exists already is left as it is, so running it again
// adds nothing. `logRoot` is the log root's text and `client` the client's
// address, whose directory must exist. Problems go to `report`; returns the
// number of day files written.
int writeOfficeHistory(const std::string& logRoot, const std::string& client, const LocalDateTime& now, int days,
                       const std::function<void(const std::string&)>& report);

}  // namespace qv::demo
