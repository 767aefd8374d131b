#include "minute_file_indexer.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

#include "db/connection.h"
#include "failure_reason.h"
#include "log_files.h"
#include "open_file_limit.h"
#include "thread_priority.h"

namespace qv {
namespace {

// What has the problem when minute files cannot be indexed.
const std::string kIndexing = "indexing minute files";

// How long the first read of a file waits: long enough for another reader
// folding the log as it closes the file, far shorter than the writer's hold.
constexpr std::chrono::milliseconds kHoldWait{100};

// Opens `path` unless the writer holds it again: a late datagram of its minute
// made the writer reopen it, and the writer keeps an open file to itself until
// it closes it, however long that takes. The writer hands the file over again
// when it closes it, so the indexer neither waits for it nor calls it a
// failure. Any other holder (a reader, a short transaction) lets the first
// read through and is waited for as usual later on.
bool openUnlessHeldByTheWriter(DbConnection& file, const std::filesystem::path& path) {
  try {
    file.open(path, kHoldWait);
    file.execute("Select count(*) from sqlite_master");
  } catch (const DbError& error) {
    if ((error.engineCode() & 0xff) == SQLITE_BUSY) return false;
    throw;
  }
  sqlite3_busy_timeout(file.handle(), static_cast<int>(DbConnection::kBusyWait.count()));
  return true;
}

}  // namespace

void MinuteFileIndexer::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void MinuteFileIndexer::add(std::filesystem::path file) {
  {
    std::lock_guard lock(mutex_);
    files_.push_back({std::move(file), std::nullopt, Clock::now()});
  }
  added_.notify_one();
}

void MinuteFileIndexer::add(DbConnection finished) {
  // Every page it keeps is clean now; the file's log index stays.
  sqlite3_db_release_memory(finished.handle());
  std::filesystem::path file = finished.file();
  {
    std::lock_guard lock(mutex_);
    // Read at the first hand-over: the service raises its limit after it made the indexer.
    if (!mostHeld_) mostHeld_ = currentOpenFileLimit() / kOpenFileLimitShare;
    if (held_ < *mostHeld_) {
      ++held_;
      files_.push_back({std::move(file), std::move(finished), Clock::now()});
      file.clear();
    }
  }
  if (!file.empty()) {
    finished.close();
    add(std::move(file));
    return;
  }
  added_.notify_one();
}

std::optional<DbConnection> MinuteFileIndexer::takeBack(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  // A collector started again within a minute opens every client's file of
  // it anew while the files the replay queued wait by their names: without a
  // connection waiting there is nothing to look for. A file waiting by its
  // name stays queued, and the indexer skips it while the writer holds it.
  if (held_ == 0) return std::nullopt;
  const auto found = std::find_if(files_.begin(), files_.end(), [&](const Waiting& waiting) {
    return waiting.connection && waiting.file.native() == file.native();
  });
  if (found == files_.end()) return std::nullopt;
  std::optional<DbConnection> connection = std::move(found->connection);
  --held_;
  files_.erase(found);
  return connection;
}

void MinuteFileIndexer::closeLongHeld(Clock::time_point now) {
  std::vector<DbConnection> closing;
  {
    std::lock_guard lock(mutex_);
    if (now < nextHoldCheck_) return;
    nextHoldCheck_ = now + kHoldCheckInterval;
    // The files wait in the order they were handed over.
    for (Waiting& waiting : files_) {
      if (held_ == 0 || now - waiting.handedOver <= kLongestHold) break;
      if (!waiting.connection) continue;
      closing.push_back(std::move(*waiting.connection));
      waiting.connection.reset();
      --held_;
    }
  }
  // Closed outside the lock: the indexer's thread need not wait for them.
  closing.clear();
}

void MinuteFileIndexer::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  added_.notify_one();
  thread_.join();
  std::lock_guard lock(mutex_);
  files_.clear();
  held_ = 0;
}

void MinuteFileIndexer::run() {
  // A new thread starts with the nice value of the thread that made it.
  raiseOwnNiceValue(ownNiceValue() + kNiceStep);
  ::pthread_setname_np(::pthread_self(), kThreadName);
  for (;;) {
    Waiting waiting;
    {
      // An untimed wait: it needs no clock, so a shifted clock cannot stall it.
      std::unique_lock lock(mutex_);
      added_.wait(lock, [this] { return stopping_ || !files_.empty(); });
      if (stopping_) return;
      waiting = std::move(files_.front());
      files_.pop_front();
      if (waiting.connection) --held_;
    }
    index(waiting);
  }
}

void MinuteFileIndexer::index(Waiting& waiting) {
  const std::filesystem::path& path = waiting.file;
  try {
    // Closing this connection folds the log into the file and waits until the
    // disk holds it: the writer left the disk alone.
    DbConnection file;
    if (waiting.connection) {
      file = std::move(*waiting.connection);
      file.execute("PRAGMA synchronous=NORMAL");
      file.foldLogAtClose();
    } else if (!openUnlessHeldByTheWriter(file, path)) {
      return;
    }
    AddLogIndex(file);
  } catch (const DbError& error) {
    std::error_code missing;
    // The merger may have taken a file whose minute passed long ago: nothing
    // is wrong then.
    if (!std::filesystem::exists(path, missing)) return;
    const std::string reason = failureReason(error);
    problems_.failed(kIndexing, "cannot add the index to the minute file " + path.string() + ": " + reason +
                                    "; its rows are kept and merged without it",
                     reason);
    return;
  }
  problems_.succeeded(kIndexing, "minute files are indexed again");
}

}  // namespace qv
