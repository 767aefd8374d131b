/*
 * Replays the commit log into minute files at start. replayCommitLog() reads the segments oldest
 * first, groups each one's datagrams by the minute file of their sender and arrival minute, and
 * replayFile() stores each group in one transaction marked with the segment's number, skipping
 * files whose marker already reaches it. The outcome is tallied in a CommitLogReplay, which
 * replayJournalLines() turns into journal text.
 */
#include "commit_log_replay.h"

#include <system_error>
#include <unordered_map>

#include "address_text.h"
#include "committed_segment.h"
#include "db/db_error.h"
#include "failure_reason.h"
#include "line_parser.h"
#include "log_files.h"
#include "log_row_insert.h"

namespace qv {
namespace {

struct FileRecords {
  std::filesystem::path file;
  LocalDateTime minute;
  std::vector<const LoggedDatagram*> datagrams;
};

// The segment's datagrams by minute file, in the order the files first appear.
std::vector<FileRecords> byFile(const LogRoot& logRoot, const std::vector<LoggedDatagram>& datagrams) {
  std::vector<FileRecords> files;
  std::unordered_map<std::string, std::size_t> index;
  for (const LoggedDatagram& datagram : datagrams) {
    const std::string stamp = minuteStamp(datagram.arrival);
    const auto file = logRoot.clientDirectory(canonicalAddressText(datagram.sender)).minuteFile(stamp);
    // Keyed by path text, so all datagrams of one client and minute share an entry wherever they
    // sit in the segment.
    auto [found, added] = index.try_emplace(file.string(), files.size());
    if (added) {
      LocalDateTime minute = datagram.arrival;
      // Seconds are zeroed so the minute marks its start, from which kRecreateMissingFilesFor
      // counts.
      minute.second = 0;
      files.push_back({file, minute, {}});
    }
    files[found->second].datagrams.push_back(&datagram);
  }
  return files;
}

std::int64_t rowCount(const FileRecords& records) {
  std::int64_t rows = 0;
  for (const LoggedDatagram* datagram : records.datagrams) {
    // Only the size of the result is used here.
    rows += static_cast<std::int64_t>(BuildRowValues(datagram->line, "00", "00").size());
  }
  return rows;
}

// Stores the file's rows of segment `number` unless it has them; returns the
// rows stored, or nullopt when the file is given up.
std::optional<std::int64_t> replayFile(const FileRecords& records, std::int32_t number, SystemClock::time_point now) {
  DbConnection connection;
  std::error_code missing;
  if (std::filesystem::exists(records.file, missing)) {
    connection.open(records.file);
    // A marker at or above this segment means the file holds all its rows of it, so none are
    // stored twice; 0 reports nothing stored.
    if (committedSegment(connection) >= number) return 0;
  } else if (now < fromLocalDateTime(records.minute) + kRecreateMissingFilesFor) {
    CreateLogDatabase(records.file, LogFileKind::Minute, connection, LogIndexTiming::WhenFilled,
                      CreationSync::LeaveToKernel);
  } else {
    return std::nullopt;
  }
  std::int64_t stored = 0;
  DbTransaction transaction(connection);
  LogRowInsert insert(connection);
  for (const LoggedDatagram* datagram : records.datagrams) {
    // The rows refer to these texts: they must outlive the insert.
    const std::string hour = twoDigits(datagram->arrival.hour), minute = twoDigits(datagram->arrival.minute);
    const auto rows = BuildRowValues(datagram->line, hour, minute);
    stored += static_cast<std::int64_t>(insertDatagramRows(insert, rows));
  }
  // The marker goes into the same transaction as the rows, so both land in one commit.
  markCommittedSegment(connection, number);
  transaction.commit();
  return stored;
}

}  // namespace

CommitLogReplay replayCommitLog(const LogRoot& logRoot, const std::vector<CommitLogSegment>& segments,
                                SystemClock::time_point now) {
  CommitLogReplay outcome;
  const std::string currentMinute = minuteStamp(toLocalDateTime(now));
  for (const CommitLogSegment& segment : segments) {
    // Set for every segment, unreadable ones too, so it ends as the newest of the list.
    outcome.newest = segment;
    const CommitLogSegmentContents contents = readCommitLogSegment(segment.file);
    if (!contents.failure.empty()) {
      outcome.unreadableSegments.push_back({segment, contents.failure});
      // Its datagrams are unknown, so none of its files are touched.
      outcome.keptSegments.insert(segment.number);
      continue;
    }
    for (const FileRecords& records : byFile(logRoot, contents.datagrams)) {
      std::optional<std::int64_t> stored;
      std::optional<std::string> failure;
      try {
        stored = replayFile(records, segment.number, now);
      } catch (const DbError& error) {
        failure = failureReason(error);
      } catch (const std::exception& error) {
        failure = error.what();
      }
      if (failure) {
        outcome.rowsNotWritten += rowCount(records);
        ++outcome.filesNotWritten;
        outcome.writeFailure = *failure;
        // One failing file keeps its whole segment; the segment's other files are still written
        // and marked. Only the last failure's text is kept.
        outcome.keptSegments.insert(segment.number);
        continue;
      }
      if (!stored) {
        outcome.rowsOfTakenMinutes += rowCount(records);
        ++outcome.filesGone;
        continue;
      }
      // A file that already had the segment, or took no row of it, counts neither as written nor
      // as passed.
      if (*stored == 0) continue;
      outcome.rowsStored += *stored;
      ++outcome.filesWritten;
      // Stamps compare as text, so only files of a minute before now's are listed for indexing.
      if (minuteStamp(records.minute) < currentMinute) outcome.passedMinuteFiles.push_back(records.file);
    }
  }
  return outcome;
}

std::vector<std::string> replayJournalLines(const CommitLogReplay& replay) {
  constexpr std::string_view kSource = " minute files from the commit log an unclean stop left";
  std::vector<std::string> lines;
  // Each kind of outcome gives a line only when it has rows or unreadable segments, so a fully
  // read log with nothing to store gives none.
  if (replay.rowsStored > 0) {
    lines.push_back("stored " + std::to_string(replay.rowsStored) + " rows in " + std::to_string(replay.filesWritten) +
                    std::string(kSource));
  }
  if (replay.rowsOfTakenMinutes > 0) {
    lines.push_back("gave up " + std::to_string(replay.rowsOfTakenMinutes) + " rows of " +
                    std::to_string(replay.filesGone) + std::string(kSource) +
                    ": their files are gone and the merger may already have taken their minutes, so storing them "
                    "again could count them twice");
  }
  if (replay.rowsNotWritten > 0) {
    lines.push_back("cannot store " + std::to_string(replay.rowsNotWritten) + " rows of " +
                    std::to_string(replay.filesNotWritten) + std::string(kSource) + ": their files cannot be written (" +
                    replay.writeFailure + "); their segments stay and the next start tries them again");
  }
  for (const UnreadableSegment& unreadable : replay.unreadableSegments) {
    lines.push_back("cannot read the commit log segment " + unreadable.segment.file.string() + " an unclean stop left (" +
                    unreadable.failure + "); it stays and the next start tries it again");
  }
  return lines;
}

}  // namespace qv
