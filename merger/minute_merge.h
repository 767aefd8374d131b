#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "trim.h"

namespace qv {

enum class MinuteMergeResult {
  Merged,         // the sums are in the day file and the minute file is gone
  AlreadyMerged,  // an earlier merge had committed it; only the file was left to remove
  Missing,        // no such minute file (another job took it)
  SetAside,       // not a readable minute file: renamed to <name>.bad
  Held,           // another process holds the file (the collector still writes it): left for a later turn
};

struct MinuteMergeOutcome {
  MinuteMergeResult result = MinuteMergeResult::Missing;
  std::int64_t dayRows = 0;       // rows added to the day file
  std::int64_t rejectedRows = 0;  // sums that do not fit the day file, left out
  std::string problem;            // why a file was set aside
};

// The statement that sums a minute file by its ten key columns.
extern const std::string_view kMinuteSumStatement;

// Merges minute files of one day into the day file open on `day`, in one
// transaction: one day row per group of the sum statement of each minute
// file, texts trimmed of blanks and control characters, 64-bit sums. A row
// the day file refuses (a `dir` wider than its 3 characters) is left out and
// counted. A file that is no readable minute file is set aside (`SetAside`)
// and costs the others nothing. Anything else that fails rolls the whole
// merge back, raises DbError and leaves every minute file for a later
// attempt. After the commit the merged minute files are removed. The day
// file's report sums grow with the rows where it keeps them
// (`mergesKeepReportSums`). Returns one outcome per minute file, in order, up
// to the first `Held` one: the files after it are left untouched.
//
// A minute is merged once only: each minute file carries a random merge
// ticket (written into the file itself, not only its log, before the merge)
// and the day file records, in the merge's own transaction, the tickets it
// has taken in. A file whose ticket is already recorded (the process died
// between commit and removal, or another process merged it meanwhile) is
// only removed.
//
// The collector holds a minute file to itself while it writes it. A file
// still held after a short wait is left as it is (`Held`), untouched, for a
// later turn: waiting out the engine's usual busy time would stall a worker
// for every such file while the collector is behind.
std::vector<MinuteMergeOutcome> mergeMinuteFiles(const std::vector<std::filesystem::path>& minuteFiles,
                                                 DbConnection& day);

// mergeMinuteFiles of one minute file.
MinuteMergeOutcome mergeMinuteFile(const std::filesystem::path& minuteFile, DbConnection& day);

// The merge ticket of an open minute file, created on first use.
std::string minuteMergeTicket(DbConnection& minute);

}  // namespace qv
