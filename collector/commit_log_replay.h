#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commit_log.h"
#include "local_time.h"
#include "log_root.h"

namespace qv {

// What replaying the commit log at start did.
struct CommitLogReplay {
  std::int64_t rowsStored = 0;
  std::int64_t filesWritten = 0;
  // Rows whose minute file is gone while the merger may already have taken
  // its minute, or whose file could not be written.
  std::int64_t rowsGivenUp = 0;
  std::int64_t filesGivenUp = 0;
  // The reason the last file given up could not be written, if any.
  std::string failure;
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
// risk counting them twice. The segments stay; the caller removes them once
// the next one has begun.
CommitLogReplay replayCommitLog(const LogRoot& logRoot, const std::vector<CommitLogSegment>& segments,
                                SystemClock::time_point now);

// The journal's lines on a replay: what was stored, and what was given up
// and why; none when the log held nothing to store.
std::vector<std::string> replayJournalLines(const CommitLogReplay& replay);

// How long after a minute began its missing file is still created again:
// well before the merger's turn for it.
inline constexpr std::chrono::seconds kRecreateMissingFilesFor{110};

}  // namespace qv
