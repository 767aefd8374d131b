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
// Rows are committed in groups across datagrams: every row is committed within
// kCommitDelay of its datagram, and a client's file is committed, closed and
// handed to the indexer once its minute has passed. The writer never waits
// for the disk: a commit goes to the file's log, which the engine folds into
// the file (without waiting for the disk) whenever it holds kLogPages pages,
// so the log of a file stays small and is rewritten in place rather than
// grown by a page for every commit. While a file is open the writer holds it
// exclusively, so another process can read it only once it is closed (at its
// minute's turn, or at a pause or stop).
//
// A client whose minute file cannot be created or written (disk full, no
// permission) has its datagrams dropped; the file is tried again after
// kRetryDelay, not for every datagram, and the journal hears once when the
// trouble starts, again only when its reason changes, and once when it ends.
// A cause that fails every client at once (no descriptor left, a full disk)
// is one problem of the process, not one per client (ProcessWideFailures).
class ClientMinuteFiles {
 public:
  using Report = std::function<void(const std::string&)>;
  static constexpr std::chrono::milliseconds kCommitDelay{50};
  static constexpr std::chrono::milliseconds kRetryDelay{250};
  static constexpr int kLogPages = 32;

  ClientMinuteFiles(CollectorCounters& counters, Report report, MinuteFileIndexer& indexer)
      : counters_(counters), problems_(report), processWide_(report), indexer_(indexer) {}

  // Files are looked for below `logRoot` (the normalised text) from now on.
  void setLogRoot(std::string logRoot) { logRoot_ = LogRoot(std::move(logRoot)); }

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

  // Commits and closes every file, leaving its log beside it; the files are
  // not indexed (see MinuteFileIndexer).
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
  // Commits and closes the client's file, leaving its log beside it, and
  // hands it to the indexer.
  void finish(ClientFile& client);
  // Closes the client's file; uncommitted rows are rolled back.
  void close(ClientFile& client);
  void writeFailed(ClientFile& client, const DbError& error);
  void writable(ClientFile& client);

  CollectorCounters& counters_;
  LastingProblems problems_;
  ProcessWideFailures processWide_;
  MinuteFileIndexer& indexer_;
  LogRoot logRoot_;
  std::unordered_map<SenderAddress, ClientFile, SenderAddressHash> clients_;
  // The clients whose files took rows since the last commit of the group:
  // a commit touches these, not every open file.
  std::vector<SenderAddress> inGroup_;
  std::optional<Clock::time_point> groupStarted_;
  ArrivalStamp stamp_;
  // The minutes the open files were last checked against; the files are
  // checked again only when one of them changes.
  std::string sweptCurrentMinute_, sweptArrivalMinute_;
};

}  // namespace qv
