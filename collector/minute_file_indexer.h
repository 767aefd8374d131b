#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/connection.h"
#include "lasting_problems.h"

namespace qv {

// Gives each minute file the writer has finished with its index and folds
// its log into it, on a thread of its own: indexing the file of a busy minute
// takes seconds, and folding the log waits for the disk; meanwhile the writer
// goes on storing the next minute.
//
// The writer hands over its open connection on a finished file, so the file
// is indexed without being opened again: at a minute's turn thousands of
// files finish at once, and opening each one a second time (reading its log
// back, making its lock file) cost the collector about a tenth of its CPU.
// Such a connection holds the file to itself, its descriptors and the memory
// of its log's index, so the indexer keeps only so many of them (a share of
// the open-file limit) and only so long: beyond either bound the connection
// is closed, leaving the log beside the file, and the file waits by its
// name, as the files of an earlier run do. The merger never finds a file
// held here: it takes a minute's files a minute after the minute's end at
// the earliest, long after kLongestHold.
//
// A stop finishes the file in hand and leaves the others as they are: their
// rows are in their logs, which the stop makes the disk hold at once
// (`syncLogRoot`), and the merger sums a file without its index all the
// same. Indexing thousands of files one after another, each waiting for the
// disk, would make a stop take as many seconds as there are thousands of
// firewalls.
//
// A late datagram of a finished minute makes the writer take its file back
// (takeBack) or open it again; the writer hands it over again when it is
// done, and a file the writer holds is neither waited for nor reported.
//
// A file that cannot be indexed (a full disk) keeps its rows and is merged all
// the same; the journal hears once when indexing starts failing, again only
// when the reason changes, and once when a file is indexed again.
class MinuteFileIndexer {
 public:
  using Report = std::function<void(const std::string&)>;
  using Clock = std::chrono::steady_clock;

  // At a minute's turn thousands of finished files come at once, while the
  // listener and the writer must go on reading the socket: datagrams they do
  // not read in time are dropped by the kernel, whereas an index can wait
  // (a file is merged without one all the same). So the indexer's thread runs
  // this many nice steps below the thread that starts it.
  static constexpr int kNiceStep = 10;
  static constexpr const char* kThreadName = "minute indexer";
  // How long a handed-over connection may wait for its turn.
  static constexpr std::chrono::seconds kLongestHold{20};
  static constexpr std::chrono::seconds kHoldCheckInterval{1};
  // The share of the open-file limit the waiting connections may hold: each
  // holds two descriptors (the file and its log), so an eighth of the limit
  // leaves the writer room for its own files of every client the limit is
  // sized for.
  static constexpr std::size_t kOpenFileLimitShare = 8;

  // `mostHeld` bounds the connections waiting; by default a share of the
  // process's open-file limit at the first hand-over.
  explicit MinuteFileIndexer(Report report, std::optional<std::size_t> mostHeld = std::nullopt)
      : problems_(std::move(report)), mostHeld_(mostHeld) {}
  ~MinuteFileIndexer() { stop(); }
  MinuteFileIndexer(const MinuteFileIndexer&) = delete;
  MinuteFileIndexer& operator=(const MinuteFileIndexer&) = delete;

  void start();
  // Queues a finished minute file, which the writer has closed.
  void add(std::filesystem::path file);
  // Queues a finished minute file with the writer's connection on it, every
  // row committed and its log kept at close; closes it at once, leaving the
  // file to wait by its name, when the indexer holds as many as it may.
  void add(DbConnection finished);
  // Gives back the connection on `file` that is waiting, if one is, and
  // forgets the file: the writer hands it over again when it is done with it.
  // Looks only while connections wait.
  std::optional<DbConnection> takeBack(const std::filesystem::path& file);
  // Closes the connections that have waited longer than kLongestHold, by
  // `now`; their files go on waiting by their names. Looks at most once per
  // kHoldCheckInterval: the files waiting may be thousands.
  void closeLongHeld(Clock::time_point now = Clock::now());
  // Finishes the file in hand, forgets the others queued (closing their
  // connections, which leave their logs) and ends the thread.
  void stop();

 private:
  struct Waiting {
    std::filesystem::path file;
    // The writer's connection on it, while the indexer may keep it.
    std::optional<DbConnection> connection;
    Clock::time_point handedOver;
  };

  void run();
  void index(Waiting& waiting);

  LastingProblems problems_;
  std::optional<std::size_t> mostHeld_;
  std::size_t held_ = 0;
  Clock::time_point nextHoldCheck_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Waiting> files_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv
