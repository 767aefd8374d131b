#pragma once

#include "local_time.h"

namespace qv {

// The minute a merge job targets: the minute that began two minutes before
// the minute of `now`, in wall-clock arithmetic (seconds dropped). It falls on
// the previous calendar day at 00:00 and 00:01, across month and year ends.
LocalDateTime mergeTargetMinute(const LocalDateTime& now);

}  // namespace qv
