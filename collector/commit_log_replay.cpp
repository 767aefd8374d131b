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
    auto [found, added] = index.try_emplace(file.string(), files.size());
    if (added) {
      LocalDateTime minute = datagram.arrival;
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
    outcome.newest = segment;
    const std::vector<LoggedDatagram> datagrams = readCommitLogSegment(segment.file);
    for (const FileRecords& records : byFile(logRoot, datagrams)) {
      std::optional<std::int64_t> stored;
      try {
        stored = replayFile(records, segment.number, now);
      } catch (const DbError& error) {
        outcome.failure = failureReason(error);
      } catch (const std::exception& error) {
        outcome.failure = error.what();
      }
      if (!stored) {
        outcome.rowsGivenUp += rowCount(records);
        ++outcome.filesGivenUp;
        continue;
      }
      if (*stored == 0) continue;
      outcome.rowsStored += *stored;
      ++outcome.filesWritten;
      if (minuteStamp(records.minute) < currentMinute) outcome.passedMinuteFiles.push_back(records.file);
    }
  }
  return outcome;
}

std::vector<std::string> replayJournalLines(const CommitLogReplay& replay) {
  std::vector<std::string> lines;
  if (replay.rowsStored > 0) {
    lines.push_back("stored " + std::to_string(replay.rowsStored) + " rows in " + std::to_string(replay.filesWritten) +
                    " minute files from the commit log an unclean stop left");
  }
  if (replay.rowsGivenUp > 0) {
    lines.push_back(
        "gave up " + std::to_string(replay.rowsGivenUp) + " rows of " + std::to_string(replay.filesGivenUp) +
        " minute files from the commit log an unclean stop left: " +
        (replay.failure.empty()
             ? "their files are gone and the merger may already have taken their minutes, so storing them again "
               "could count them twice"
             : "their files cannot be written (" + replay.failure + ")"));
  }
  return lines;
}

}  // namespace qv
