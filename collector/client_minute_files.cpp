#include "client_minute_files.h"

#include <filesystem>

#include "address_text.h"
#include "committed_segment.h"
#include "db/db_error.h"
#include "failure_reason.h"
#include "line_parser.h"
#include "log_files.h"

namespace qv {
namespace {

// What has the problem when a client's minute files cannot be written.
std::string problemSubject(const std::string& address) { return "minute files of client " + address; }

// The journal's subject for a commit log that cannot be written.
const std::string kCommitLogSubject = "commit log";
const std::string kSegmentRemovalSubject = "commit log removal";
// What the collector does while the commit log cannot be written.
const std::string kWithoutTheLog =
    "; the rows of each client are committed to its minute file as they come until it can";

}  // namespace

const ClientMinuteFiles::ArrivalStamp& ClientMinuteFiles::stampOf(const LocalDateTime& arrival) {
  if (arrival.minute != stamp_.minute || arrival.hour != stamp_.hour || arrival.day != stamp_.day ||
      arrival.month != stamp_.month || arrival.year != stamp_.year) {
    stamp_ = {arrival.year, arrival.month, arrival.day, arrival.hour, arrival.minute,
              minuteStamp(arrival), twoDigits(arrival.hour), twoDigits(arrival.minute)};
  }
  return stamp_;
}

void ClientMinuteFiles::store(const SenderAddress& sender, const LocalDateTime& arrival, std::string_view line) {
  const ArrivalStamp& stamp = stampOf(arrival);
  auto [found, added] = clients_.try_emplace(sender);
  ClientFile& client = found->second;
  if (added) client.address = canonicalAddressText(sender);
  if (!openOn(client, stamp.minuteStamp)) {
    ++counters_.datagramsWithoutFile;
    return;
  }
  const auto rows = BuildRowValues(line, stamp.hourText, stamp.minuteText);
  if (rows.empty()) {
    ++counters_.linesNotStorable;
    return;
  }
  std::size_t stored = 0;
  try {
    beginGroup(sender, client);
    stored = insertDatagramRows(*client.insert, rows);
  } catch (const DbError& error) {
    counters_.rowsLost += rows.size();
    writeFailed(client, error);
    return;
  }
  counters_.rowsRejected += rows.size() - stored;
  if (stored == 0) return;
  client.uncommittedRows += stored;
  pendingRows_ += stored;
  if (log_.open()) log_.add(sender, arrival, line);
  if (!groupStarted_) groupStarted_ = Clock::now();
}

bool ClientMinuteFiles::openOn(ClientFile& client, const std::string& minute) {
  if (client.connection.isOpen() && client.minute == minute) return true;
  // The rows of the file in hand stay in it before the connection moves on.
  finish(client);
  if (client.failing && Clock::now() < client.retryAt) return false;
  const auto file = logRoot_.clientDirectory(client.address).minuteFile(minute);
  try {
    std::error_code error;
    // The writer keeps the file to itself until it hands it over, so a
    // group's transaction takes no lock calls (with one row per client and
    // group at thousands of clients, those calls were a fifth of the writer's
    // time) and no lock file is made beside it. No other process needs a file
    // of the minute in hand: the merger takes a minute's files a minute after
    // its end at the earliest, and the writer hands over the files of a
    // passed minute at its turn.
    constexpr DbConnection::Holding kToItself = DbConnection::Holding::ToItself;
    if (std::filesystem::exists(file, error)) {
      // A late datagram of a minute whose file waits for its index takes the
      // file back. Opening writes nothing, so it proves nothing about a full
      // disk.
      if (std::optional<DbConnection> waiting = indexer_.takeBack(file)) {
        client.connection = std::move(*waiting);
      } else {
        client.connection.open(file, DbConnection::kBusyWait, kToItself);
      }
    } else {
      // Rows are only appended while the minute lasts; the index follows when
      // the file is finished. The writer never waits for the disk, so that
      // the first rows of a minute are committed as soon as any others.
      CreateLogDatabase(file, LogFileKind::Minute, client.connection, LogIndexTiming::WhenFilled,
                        CreationSync::LeaveToKernel, kToItself);
      writable(client);
    }
    // Nothing the writer does waits for the disk; the indexer makes the disk
    // hold the finished file, and a stop the files it leaves.
    client.connection.execute("PRAGMA synchronous=OFF");
    client.connection.execute("PRAGMA wal_autocheckpoint=" + std::to_string(kLogPages));
    client.connection.keepLogAtClose();
    client.insert.emplace(client.connection);
    // A file reopened in the segment it last committed through (a late
    // datagram of its minute) takes its new rows in the next segment, so
    // that its mark still means every row of the segment.
    if (log_.open() && committedSegment(client.connection) >= log_.segment()) flushAll();
  } catch (const DbError& error) {
    writeFailed(client, error);
    return false;
  }
  client.minute = minute;
  return true;
}

void ClientMinuteFiles::writable(ClientFile& client) {
  processWide_.written();
  if (!client.failing) return;
  problems_.succeeded(problemSubject(client.address),
                      "the minute files of client " + client.address + " can be written again");
  client.failing = false;
}

void ClientMinuteFiles::beginGroup(const SenderAddress& sender, ClientFile& client) {
  if (client.connection.inTransaction()) return;
  client.connection.beginTransaction();
  inGroup_.push_back(sender);
}

void ClientMinuteFiles::commit(ClientFile& client) {
  if (!client.connection.inTransaction()) return;
  // The log holds the records of the rows before the file commits them
  // through its segment.
  writeLog();
  // A log that failed had every file committed already.
  if (!client.connection.inTransaction()) return;
  try {
    markCommittedSegment(client.connection, log_.segment());
    client.connection.commit();
    counters_.rowsStored += client.uncommittedRows;
    if (client.uncommittedRows > 0) writable(client);
    pendingRows_ -= client.uncommittedRows;
    client.uncommittedRows = 0;
  } catch (const DbError& error) {
    writeFailed(client, error);
  }
}

void ClientMinuteFiles::writeLog() {
  if (!log_.groupPending()) return;
  if (const std::string failure = log_.writeGroup(); !failure.empty()) {
    problems_.failed(kCommitLogSubject,
                     "cannot write the commit log in " + logFolder().string() + ": " + failure + kWithoutTheLog,
                     failure);
    flushAll();
  }
}

void ClientMinuteFiles::flushAll() {
  writeLog();
  for (const SenderAddress& sender : inGroup_) {
    if (const auto found = clients_.find(sender); found != clients_.end()) commit(found->second);
  }
  inGroup_.clear();
  groupStarted_.reset();
  startSegment();
}

void ClientMinuteFiles::startSegment() {
  flushedAt_ = Clock::now();
  const std::filesystem::path folder = logFolder();
  const CommitLogSwitch next = log_.startNext(folder);
  segmentRemoved(next.removalFailure);
  std::error_code error;
  if (next.beginFailure.empty()) {
    problems_.succeeded(kCommitLogSubject, "the commit log in " + folder.string() + " can be written again");
  } else if (std::filesystem::is_directory(logRoot_.path(), error)) {
    // Without a log root nothing is stored, which the service says already.
    problems_.failed(kCommitLogSubject,
                     "cannot begin a commit log segment in " + folder.string() + ": " + next.beginFailure + kWithoutTheLog,
                     next.beginFailure);
  }
}

void ClientMinuteFiles::segmentRemoved(const std::string& failure) {
  const std::filesystem::path folder = logFolder();
  if (failure.empty()) {
    problems_.succeeded(kSegmentRemovalSubject, "the commit log in " + folder.string() + " can be cleared again");
  } else {
    problems_.failed(kSegmentRemovalSubject,
                     "cannot remove a finished segment of the commit log in " + folder.string() + ": " + failure +
                         "; its rows are all in their minute files, but it takes disk space until a start removes it",
                     failure);
  }
}

CommitLogReplay ClientMinuteFiles::recover(SystemClock::time_point now) {
  const std::vector<CommitLogSegment> segments = commitLogSegments(logFolder());
  CommitLogReplay replay = replayCommitLog(logRoot_, segments, now);
  const auto kept = [&](const CommitLogSegment& segment) { return replay.keptSegments.count(segment.number) > 0; };
  log_.continueAfter(replay.newest, !kept(replay.newest));
  startSegment();
  // The newest one, replayed, went with the start of the next; the older
  // ones hold nothing a file lacks either, unless the replay kept them.
  for (const CommitLogSegment& segment : segments) {
    if (segment.number != replay.newest.number && !kept(segment)) segmentRemoved(removeCommitLogSegment(segment.file));
  }
  return replay;
}

void ClientMinuteFiles::finish(ClientFile& client) {
  commit(client);
  if (!client.connection.isOpen()) return;
  client.insert.reset();
  client.minute.clear();
  indexer_.add(std::move(client.connection));
}

void ClientMinuteFiles::close(ClientFile& client) {
  client.insert.reset();
  client.connection.close();
  client.minute.clear();
}

void ClientMinuteFiles::writeFailed(ClientFile& client, const DbError& error) {
  // The uncommitted rows of the group go with the rollback that closing does.
  counters_.rowsLost += client.uncommittedRows;
  pendingRows_ -= client.uncommittedRows;
  client.uncommittedRows = 0;
  close(client);
  client.retryAt = Clock::now() + kRetryDelay;
  client.failing = true;
  if (const auto cause = processWideCause(error)) {
    processWide_.failed(*cause, client.address, logRoot_.path().string(), Clock::now());
    return;
  }
  const std::string reason = failureReason(error);
  problems_.failed(problemSubject(client.address),
                   "cannot write the minute files of client " + client.address + " in " + logRoot_.path().string() +
                       ": " + reason + "; its datagrams are dropped, and the file is tried again a few times a second",
                   reason);
}

void ClientMinuteFiles::flushDue(const std::string& currentMinute, bool nothingWaits) {
  const Clock::time_point now = Clock::now();
  processWide_.endRecovered(now);
  if (groupStarted_ && now - *groupStarted_ >= kCommitDelay) {
    if (log_.open()) {
      writeLog();
    } else {
      for (const SenderAddress& sender : inGroup_) {
        if (const auto found = clients_.find(sender); found != clients_.end()) commit(found->second);
      }
      inGroup_.clear();
    }
    groupStarted_.reset();
  }
  if (now - flushedAt_ >= batches_.flushInterval
          ? !inGroup_.empty() || !log_.open()
          : pendingRows_ >= batches_.maxPendingRows || log_.segmentBytes() >= batches_.maxSegmentBytes) {
    flushAll();
  }
  // Files move on to a new minute only when a minute passes: only then is
  // every open file looked at.
  const std::string& arrivalMinute = nothingWaits ? currentMinute : stamp_.minuteStamp;
  if (currentMinute == sweptCurrentMinute_ && arrivalMinute == sweptArrivalMinute_) return;
  sweptCurrentMinute_ = currentMinute;
  sweptArrivalMinute_ = arrivalMinute;
  for (auto it = clients_.begin(); it != clients_.end();) {
    ClientFile& client = it->second;
    if (client.connection.isOpen() && client.minute != currentMinute && client.minute != arrivalMinute) {
      finish(client);
    }
    if (!client.connection.isOpen() && !client.failing) {
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void ClientMinuteFiles::closeAll() {
  flushAll();
  for (auto& [sender, client] : clients_) close(client);
  log_.close();
  clients_.clear();
  sweptCurrentMinute_.clear();
  sweptArrivalMinute_.clear();
}

}  // namespace qv
