#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "client_minute_files.h"
#include "collector_counters.h"
#include "datagram_queue.h"
#include "local_time.h"
#include "minute_file_indexer.h"

namespace qv {

// The writing side of the collector: a thread that takes the received
// datagrams from a bounded queue and stores their rows in the minute files,
// so the receiving thread never waits on the disk. Once a minute it writes the
// minute's counts to the journal when anything went wrong in it.
class MinuteFileWriter {
 public:
  using Report = std::function<void(const std::string&)>;
  // Hears the counts of each minute that ends, with the minute's stamp.
  using Counted = std::function<void(const MinuteCounts&, const std::string& minute)>;
  // Room for several seconds of a heavy stream while a minute file is created
  // or the disk is slow; beyond it the kernel's receive buffer takes over.
  static constexpr std::size_t kQueueBytes = 64 * 1024 * 1024;
  // How often, at the least, pending rows are committed and passed minutes closed.
  static constexpr std::chrono::milliseconds kIdleInterval{20};

  MinuteFileWriter(ClockSource clock, CollectorCounters& counters, Report report, Counted counted = {});
  ~MinuteFileWriter() { stop(); }
  MinuteFileWriter(const MinuteFileWriter&) = delete;
  MinuteFileWriter& operator=(const MinuteFileWriter&) = delete;

  // Starts the thread; files are written below `logRoot` (the normalised text).
  void start(std::string logRoot);
  // Stores everything queued, commits and closes every file, ends the
  // threads and makes the disk hold every row stored.
  void stop();
  // Hands over received datagrams; waits while the queue is full.
  void push(DatagramBatch batch) { queue_.push(std::move(batch)); }

 private:
  void run();
  void reportCounts(const std::string& currentMinute);
  void takeCounts();

  ClockSource clock_;
  CollectorCounters& counters_;
  Report report_;
  Counted counted_;
  MinuteFileIndexer indexer_;
  ClientMinuteFiles files_;
  DatagramQueue queue_{kQueueBytes};
  std::string countedMinute_;
  std::thread thread_;
};

}  // namespace qv
