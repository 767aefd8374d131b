#pragma once

#include <cstdint>

#include "db/connection.h"

namespace qv {

// The number of the newest commit-log segment whose every row a minute file
// holds: kept in the file's header (`user_version`, which nothing else in
// the system uses), so that it is committed in the same transaction as the
// rows. 0 in a file that never took rows through the log.
std::int32_t committedSegment(DbConnection& minuteFile);
// Sets it in the transaction in hand.
void markCommittedSegment(DbConnection& minuteFile, std::int32_t segment);

}  // namespace qv
