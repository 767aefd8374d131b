#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collector_counters.h"
#include "commit_log.h"
#include "commit_log_replay.h"
#include "db/connection.h"
#include "lasting_problems.h"
#include "local_time.h"
#include "log_root.h"
#include "log_row_insert.h"
#include "minute_file_indexer.h"
#include "process_wide_failures.h"
#include "sender_address.h"

namespace qv {

// The collector's open minute files: one connection per client, open on that
// client's file of the current minute with one prepared insert, so that
// interleaved senders never reopen files for every datagram.
//
// Every row is made to last within kCommitDelay of its datagram, at a cost
// that does not follow the number of clients: each client's rows go into an
// open transaction on its file, and each group of datagrams goes into the
// commit log (CommitLog) with one write(). The files commit in batches: all
// of them every flush interval, or sooner when the rows waiting or the
// log's segment reach their bounds (MinuteFileBatches); that flush starts the
// log's next segment and removes the one before. A file is also committed
// and handed to the indexer, connection and all, once its minute has passed,
// and committed and closed at a pause and at a stop. A row counts as stored
// once its file has committed it.
//
// The log takes a group before any file commits rows of it, and a file
// commits all its rows of the segment in hand at once, marked with the
// segment's number (committedSegment), so after a crash the next start
// stores each row the log holds exactly once (replayCommitLog). When the log
// cannot be written, each group's files are committed at once instead, as
// the journal says, until a next segment can begin.
//
// The writer never waits for the disk: a commit goes to the file's log, which
// the engine folds into the file (without waiting for the disk) whenever it
// holds kLogPages pages, so the log of a file stays small and is rewritten in
// place rather than grown by a page for every commit. While a file is open
// the writer holds it exclusively, so another process can read it only once
// it is closed (by the indexer after its minute's turn, or at a pause or
// stop).
//
// A client whose minute file cannot be created or written (disk full, no
// permission) has its datagrams dropped; the file is tried again after
// kRetryDelay, not for every datagram, and the journal hears once when the
// trouble starts, again only when its reason changes, and once when it ends.
// A cause that fails every client at once (no descriptor left, a full disk)
// is one problem of the process, not one per client (ProcessWideFailures).
// When the minute files take the rows waiting in their open transactions.
struct MinuteFileBatches {
  std::chrono::milliseconds flushInterval{2000};
  // Rows in open transactions, across all clients (so for each one too):
  // each holds its pages in its connection's cache until it commits.
  std::uint64_t maxPendingRows = 200000;
  std::size_t maxSegmentBytes = 64 * 1024 * 1024;
};

class ClientMinuteFiles {
 public:
  using Report = std::function<void(const std::string&)>;
  static constexpr std::chrono::milliseconds kCommitDelay{50};
  static constexpr std::chrono::milliseconds kRetryDelay{250};
  static constexpr int kLogPages = 32;

  ClientMinuteFiles(CollectorCounters& counters, Report report, MinuteFileIndexer& indexer,
                    MinuteFileBatches batches = {})
      : batches_(batches), counters_(counters), problems_(report), processWide_(report), indexer_(indexer) {}

  // Files are looked for below `logRoot` (the normalised text) from now on.
  void setLogRoot(std::string logRoot) { logRoot_ = LogRoot(std::move(logRoot)); }

  // Stores in their minute files the rows a crash left in the commit log
  // below the log root, and begins the log's next segment; before the first
  // datagram is stored.
  CommitLogReplay recover(SystemClock::time_point now);

  // Stores the rows of one datagram of `sender` received at `arrival` in the
  // minute file of that sender and minute, created when missing. The first
  // rejected row ends the datagram; the rows before it stay.
  void store(const SenderAddress& sender, const LocalDateTime& arrival, std::string_view line);

  // Commits a group that is due, and commits and closes the files of every
  // minute other than `currentMinute` and the arrival minute of the datagram
  // stored last (datagrams still waiting from a passed minute go on into its
  // file). When `nothingWaits`, no datagram is on its way, so the files of a
  // passed minute close at the minute's turn by this clock, however quiet
  // the senders.
  void flushDue(const std::string& currentMinute, bool nothingWaits);

  // Commits and closes every file, leaving its log beside it, and closes the
  // commit log, which then holds nothing; the files are not indexed (see
  // MinuteFileIndexer).
  void closeAll();
  // The log root the files are written below.
  const LogRoot& logRoot() const { return logRoot_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct ClientFile {
    std::string address;
    DbConnection connection;
    std::optional<LogRowInsert> insert;
    std::string minute;
    std::uint64_t uncommittedRows = 0;
    // Whether its files cannot be written; they are tried again at retryAt.
    bool failing = false;
    Clock::time_point retryAt;
  };
  // The texts a clock reading stands for, kept for the readings of one minute.
  struct ArrivalStamp {
    int year = -1, month = -1, day = -1, hour = -1, minute = -1;
    std::string minuteStamp, hourText, minuteText;
  };

  const ArrivalStamp& stampOf(const LocalDateTime& arrival);
  bool openOn(ClientFile& client, const std::string& minute);
  void beginGroup(const SenderAddress& sender, ClientFile& client);
  void commit(ClientFile& client);
  // Writes the log's group in hand; when the log cannot take it, commits
  // every file at once.
  void writeLog();
  // Commits every file through the segment in hand and begins the next.
  void flushAll();
  void startSegment();
  std::filesystem::path logFolder() const { return CommitLog::folderOf(logRoot_.path()); }
  // Says once when finished segments cannot be removed, and once when they can again.
  void segmentRemoved(const std::string& failure);
  // Commits the client's file and hands the connection on it to the indexer.
  void finish(ClientFile& client);
  // Closes the client's file; uncommitted rows are rolled back.
  void close(ClientFile& client);
  void writeFailed(ClientFile& client, const DbError& error);
  void writable(ClientFile& client);

  const MinuteFileBatches batches_;
  CollectorCounters& counters_;
  LastingProblems problems_;
  ProcessWideFailures processWide_;
  MinuteFileIndexer& indexer_;
  LogRoot logRoot_;
  std::unordered_map<SenderAddress, ClientFile, SenderAddressHash> clients_;
  // The clients whose files have uncommitted rows: a commit touches these,
  // not every open file.
  std::vector<SenderAddress> inGroup_;
  // When the first datagram of the group in hand was stored.
  std::optional<Clock::time_point> groupStarted_;
  ArrivalStamp stamp_;
  CommitLog log_;
  std::uint64_t pendingRows_ = 0;
  Clock::time_point flushedAt_;
  // The minutes the open files were last checked against; the files are
  // checked again only when one of them changes.
  std::string sweptCurrentMinute_, sweptArrivalMinute_;
};

}  // namespace qv
