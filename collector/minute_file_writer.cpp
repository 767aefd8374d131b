#include "minute_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "log_files.h"
#include "native_path.h"

namespace qv {
namespace {

// A collector killed while it created a minute file left that file under its
// temporary name; nothing else would ever remove it.
void removeLeftOverMinuteFileCreations(const std::string& logRoot) {
  std::error_code error;
  for (const auto& client : std::filesystem::directory_iterator(toNativePath(logRoot), error)) {
    if (client.is_directory(error)) removeLeftOverCreations(client.path(), LogFileKind::Minute);
  }
}

// Makes the disk hold everything written below `logRoot`: the logs of the
// files a stop leaves open-ended. One wait for the whole file system instead
// of one per file keeps a stop short however many firewalls send. Returns
// what went wrong, or nothing.
std::string waitForDisk(const std::filesystem::path& logRoot) {
  const int directory = ::open(logRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Without a log root nothing was stored.
  if (directory < 0) return errno == ENOENT ? "" : std::strerror(errno);
  const int synced = ::syncfs(directory);
  const int error = errno;
  ::close(directory);
  return synced == 0 ? "" : std::strerror(error);
}

}  // namespace

MinuteFileWriter::MinuteFileWriter(ClockSource clock, CollectorCounters& counters, Report report, Counted counted)
    : clock_(std::move(clock)),
      counters_(counters),
      report_(report),
      counted_(std::move(counted)),
      indexer_(report),
      files_(counters, report, indexer_) {}

void MinuteFileWriter::start(std::string logRoot) {
  if (thread_.joinable()) return;
  removeLeftOverMinuteFileCreations(logRoot);
  files_.setLogRoot(std::move(logRoot));
  const SystemClock::time_point now = clock_();
  const CommitLogReplay replay = files_.recover(now);
  for (const std::string& line : replayJournalLines(replay)) report_(line);
  countedMinute_ = minuteStamp(toLocalDateTime(now));
  queue_.reopen();
  indexer_.start();
  for (const std::filesystem::path& file : replay.passedMinuteFiles) indexer_.add(file);
  thread_ = std::thread([this] { run(); });
}

void MinuteFileWriter::stop() {
  if (!thread_.joinable()) return;
  queue_.close();
  thread_.join();
  indexer_.stop();
  const std::filesystem::path logRoot = files_.logRoot().path();
  if (const std::string failure = waitForDisk(logRoot); !failure.empty()) {
    report_("cannot make sure the disk holds the minute files below " + logRoot.string() + ": " + failure +
           "; a power cut may still take the rows of the last two minutes");
  }
}

void MinuteFileWriter::run() {
  for (;;) {
    const std::optional<DatagramBatch> batch = queue_.pop(kIdleInterval);
    if (batch) {
      for (const QueuedDatagram& datagram : batch->datagrams) {
        files_.store(datagram.sender, datagram.arrival, batch->bytesOf(datagram));
      }
    } else if (queue_.drained()) {
      break;
    }
    const std::string minute = minuteStamp(toLocalDateTime(clock_()));
    // Nothing arrived for a while: no datagram of a passed minute is on its way.
    files_.flushDue(minute, !batch);
    indexer_.closeLongHeld();
    reportCounts(minute);
  }
  // Every row is committed before pause and stop return.
  files_.closeAll();
  takeCounts();
}

void MinuteFileWriter::reportCounts(const std::string& currentMinute) {
  if (currentMinute == countedMinute_) return;
  takeCounts();
  countedMinute_ = currentMinute;
}

void MinuteFileWriter::takeCounts() {
  const MinuteCounts counts = counters_.take();
  if (counts.anyError()) report_(counts.text(countedMinute_));
  if (counted_) counted_(counts, countedMinute_);
}

}  // namespace qv
