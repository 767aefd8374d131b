#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commit_log.h"
#include "local_time.h"
#include "log_root.h"

namespace qv {

// A segment the replay could not read, and why.
struct UnreadableSegment {
  CommitLogSegment segment;
  std::string failure;
};

// What replaying the commit log at start did.
struct CommitLogReplay {
  std::int64_t rowsStored = 0;
  std::int64_t filesWritten = 0;
  // Rows whose minute file is gone while the merger may already have taken
  // its minute: given up, since storing them again could count them twice.
  std::int64_t rowsOfTakenMinutes = 0;
  std::int64_t filesGone = 0;
  // Rows whose minute file could not be written, and why the last one could
  // not: their segments stay, and the next start tries them again.
  std::int64_t rowsNotWritten = 0;
  std::int64_t filesNotWritten = 0;
  std::string writeFailure;
  // Segments that could not be read: they stay for the next start.
  std::vector<UnreadableSegment> unreadableSegments;
  // The numbers of the segments that still hold rows some file may lack;
  // every other segment found may be removed.
  std::set<std::int32_t> keptSegments;
  // The files written whose minute has passed, to be indexed.
  std::vector<std::filesystem::path> passedMinuteFiles;
  // The newest segment found; the log counts on from it.
  CommitLogSegment newest;
};

// Stores the rows a crash left in the commit log below `logRoot` into their
// minute files, exactly once: a file whose `user_version` is at least a
// segment's number holds every row that segment has for it, and takes the
// segment's rows (all in one transaction, with that number) only otherwise.
//
// A missing minute file is created again only while the merger cannot have
// taken its minute yet: it takes a minute two minutes after the minute began,
// and removes the file once its rows are in the day file, so a file gone
// after that may hold rows already merged; its rows are given up rather than
// risk counting them twice. A segment that cannot be read, or holds rows
// of a file that cannot be written, is kept (keptSegments) for the next
// start; the caller removes the others once the next segment has begun.
CommitLogReplay replayCommitLog(const LogRoot& logRoot, const std::vector<CommitLogSegment>& segments,
                                SystemClock::time_point now);

// The journal's lines on a replay: what was stored, what was given up, and
// what could not be read or written and why; none when the log held nothing
// to store.
std::vector<std::string> replayJournalLines(const CommitLogReplay& replay);

// How long after a minute began its missing file is still created again:
// well before the merger's turn for it.
inline constexpr std::chrono::seconds kRecreateMissingFilesFor{110};

}  // namespace qv
