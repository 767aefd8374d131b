#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "db/connection.h"
#include "lasting_problems.h"

namespace qv {

// Gives each minute file the writer has finished with its index and closes
// it, on a thread of its own: indexing the file of a busy minute takes
// seconds, and closing a file folds its log into it and waits for the disk;
// meanwhile the writer goes on storing the next minute. Stopping waits until
// every file handed over has its index and is closed, so the service leaves
// only complete files.
//
// A file that cannot be indexed (a full disk) keeps its rows and is merged all
// the same; the journal hears once when indexing starts failing, again only
// when the reason changes, and once when a file is indexed again.
class MinuteFileIndexer {
 public:
  using Report = std::function<void(const std::string&)>;

  explicit MinuteFileIndexer(Report report) : problems_(std::move(report)) {}
  ~MinuteFileIndexer() { stop(); }
  MinuteFileIndexer(const MinuteFileIndexer&) = delete;
  MinuteFileIndexer& operator=(const MinuteFileIndexer&) = delete;

  void start();
  // Takes over the writer's connection to a finished minute file.
  void add(DbConnection file);
  // Indexes every file queued, then ends the thread.
  void stop();

 private:
  void run();
  void index(DbConnection& file);

  LastingProblems problems_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<DbConnection> files_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv
