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

// Gives each minute file the writer has finished with its index and folds
// its log into it, on a thread of its own: indexing the file of a busy minute
// takes seconds, and folding the log waits for the disk; meanwhile the writer
// goes on storing the next minute. The writer closes a finished file before
// handing it over, so at a minute's turn the files waiting here hold no
// descriptors and no memory beyond their names.
//
// A stop finishes the file in hand and leaves the others as they are: their
// rows are in their logs, which the stop makes the disk hold at once
// (`syncLogRoot`), and the merger sums a file without its index all the
// same. Indexing thousands of files one after another, each waiting for the
// disk, would make a stop take as many seconds as there are thousands of
// firewalls.
//
// A file the writer holds again (a late datagram of its minute reopened it)
// is left to the writer, which hands it over again when it closes it: the
// indexer neither waits for it nor reports it.
//
// A file that cannot be indexed (a full disk) keeps its rows and is merged all
// the same; the journal hears once when indexing starts failing, again only
// when the reason changes, and once when a file is indexed again.
class MinuteFileIndexer {
 public:
  using Report = std::function<void(const std::string&)>;

  // At a minute's turn thousands of finished files come at once, while the
  // listener and the writer must go on reading the socket: datagrams they do
  // not read in time are dropped by the kernel, whereas an index can wait
  // (a file is merged without one all the same). So the indexer's thread runs
  // this many nice steps below the thread that starts it.
  static constexpr int kNiceStep = 10;
  static constexpr const char* kThreadName = "minute indexer";

  explicit MinuteFileIndexer(Report report) : problems_(std::move(report)) {}
  ~MinuteFileIndexer() { stop(); }
  MinuteFileIndexer(const MinuteFileIndexer&) = delete;
  MinuteFileIndexer& operator=(const MinuteFileIndexer&) = delete;

  void start();
  // Queues a finished minute file, which the writer has closed.
  void add(std::filesystem::path file);
  // Finishes the file in hand, forgets the others queued and ends the thread.
  void stop();

 private:
  void run();
  void index(const std::filesystem::path& file);

  LastingProblems problems_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<std::filesystem::path> files_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv
