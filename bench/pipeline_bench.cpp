// The whole pipeline under many firewalls: logcollector and logmerger of two
// builds, each pair in turn on the same traffic, as processes with the
// units' open-file limit, fed by firewall_sender (a process of its own) from
// one loopback address per firewall; then until every minute file is merged.
//
//   pipeline_bench --old BUILD_DIR --new BUILD_DIR --firewalls N --rate LINES_PER_SECOND_EACH
//                  --seconds S [--rounds R] [--lines varied|popular|classic] [--settle SECONDS]
//                  [--base BUILD_DIR] [--collector-only 1]
//
// BUILD_DIR holds collector/logcollector and merger/logmerger (a build tree).
// With R rounds the pairs run old, new, new, old, ... so that both meet the
// same machine load; a third build given with --base runs between them.
// --collector-only runs the collectors alone: no merger, no settling, and the
// rows counted are those stored in the minute files. Each run reports: lines and rows sent, datagrams the
// kernel dropped, rows merged into the day files (and whether any firewall's
// day holds more rows than it sent: counted twice), minute files left, the
// lag from a minute's end until its last file was merged (median and maximum
// over the minutes) and the part of it that is the merger's own (from a
// minute's first file merged, about its tick, to its last), the tick's phase
// (a tick comes every 60 s from the merger's start and takes the minute
// that began two minutes before it, so the lag is 60 s + the phase + the
// tick's merges), how long a tick's merges take (from the first file a
// tick merged to its last, a pause of 2 s without a merge ending a tick's
// merges), minute files whose minute had ended but that were not
// merged yet (peak), CPU of each service (and of the merger per minute file),
// peak memory, threads and open files of each, how long each took to stop,
// and the peak disk use of the log root and of the write-ahead logs in it.
// A run that fails (a full disk, say) says what failed, stops its services,
// removes its folder and ends the benchmark with a non-zero status.
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "command_options.h"
#include "disk_use.h"
#include "process_usage.h"
#include "db/connection.h"
#include "db/statement.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/udp.h"
#include "timing.h"

namespace {

using WallClock = std::chrono::system_clock;
using qv::bench::Clock;
using qv::bench::median;
using qv::bench::cpuSeconds;
using qv::bench::ProcessPeaks;
using qv::bench::sample;
using qv::bench::DiskUse;
using qv::bench::diskUseOf;
using qv::bench::mebibytes;

struct Options {
  std::filesystem::path oldBuild, newBuild, baseBuild;
  bool collectorOnly = false;
  int firewalls = 100;
  double rate = 10;
  double seconds = 60;
  int rounds = 1;
  std::string lines = "varied";
  double settleSeconds = 600;  // the longest wait for the last merges after sending ends
};

Options parse(int argc, char** argv) {
  Options options;
  qv::bench::readOptions(argc, argv, [&](const std::string& name, const char* value) {
    if (name == "--old") options.oldBuild = value;
    else if (name == "--new") options.newBuild = value;
    else if (name == "--firewalls") options.firewalls = std::atoi(value);
    else if (name == "--rate") options.rate = std::atof(value);
    else if (name == "--seconds") options.seconds = std::atof(value);
    else if (name == "--rounds") options.rounds = std::atoi(value);
    else if (name == "--lines") options.lines = value;
    else if (name == "--settle") options.settleSeconds = std::atof(value);
    else if (name == "--base") options.baseBuild = value;
    else if (name == "--collector-only") options.collectorOnly = std::string(value) != "0";
    else return false;
    return true;
  });
  if (options.oldBuild.empty() || options.newBuild.empty()) {
    std::fprintf(stderr, "usage: pipeline_bench --old BUILD_DIR --new BUILD_DIR --firewalls N --rate R --seconds S\n");
    std::exit(2);
  }
  return options;
}

// The end of the minute a minute file "yyyymmddhhnn.ldt" stands for.
WallClock::time_point minuteEnd(const std::string& name) {
  std::tm fields{};
  fields.tm_year = std::stoi(name.substr(0, 4)) - 1900;
  fields.tm_mon = std::stoi(name.substr(4, 2)) - 1;
  fields.tm_mday = std::stoi(name.substr(6, 2));
  fields.tm_hour = std::stoi(name.substr(8, 2));
  fields.tm_min = std::stoi(name.substr(10, 2)) + 1;
  fields.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&fields));
}

bool isMinuteFile(const std::string& name) {
  static const std::regex pattern("[0-9]{12}\\.ldt");
  return std::regex_match(name, pattern);
}

// When each minute file of the client directories appears and goes, from the
// kernel's notifications.
class MinuteFileWatcher {
 public:
  explicit MinuteFileWatcher(const std::vector<std::filesystem::path>& directories) : fd_(inotify_init1(IN_CLOEXEC)) {
    for (const auto& directory : directories) {
      const int watch = inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
      if (watch < 0) {
        const int error = errno;
        close(fd_);
        throw std::system_error(error, std::generic_category(), "watching " + directory.string());
      }
      directories_[watch] = directory.filename().string();
    }
    thread_ = std::thread([this] { run(); });
  }
  ~MinuteFileWatcher() {
    stopping_ = true;
    thread_.join();
    close(fd_);
  }

  struct File {
    WallClock::time_point created{}, removed{};
    bool present = false, gone = false;
  };
  std::map<std::string, File> files() {
    std::lock_guard lock(mutex_);
    return files_;
  }
  // Files on disk now, and those of them whose minute has ended.
  std::pair<long long, long long> present(WallClock::time_point now) {
    std::lock_guard lock(mutex_);
    long long present = 0, ended = 0;
    for (const auto& [name, file] : files_) {
      if (!file.present) continue;
      ++present;
      ended += minuteEnd(name.substr(name.find('/') + 1)) < now;
    }
    return {present, ended};
  }
  bool overflowed() const { return overflowed_; }

 private:
  void run() {
    std::vector<char> buffer(1 << 20);
    while (!stopping_) {
      pollfd readable{fd_, POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      const ssize_t got = read(fd_, buffer.data(), buffer.size());
      const auto now = WallClock::now();
      std::lock_guard lock(mutex_);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) overflowed_ = true;
        if (event->len == 0 || !isMinuteFile(event->name)) continue;
        File& file = files_[directories_[event->wd] + "/" + event->name];
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
          file.created = now;
          file.present = true;
        } else {
          file.removed = now;
          file.present = false;
          file.gone = true;
        }
      }
    }
  }

  int fd_;
  std::map<int, std::string> directories_;
  std::mutex mutex_;
  std::map<std::string, File> files_;
  std::atomic<bool> stopping_{false}, overflowed_{false};
  std::thread thread_;
};

// The sum of the numbers before `what` in every line of a journal.
long long journalCount(const std::filesystem::path& journal, const std::string& what) {
  std::ifstream file(journal);
  const std::regex pattern("([0-9]+) " + what);
  long long total = 0;
  for (std::string line; std::getline(file, line);) {
    for (std::sregex_iterator match(line.begin(), line.end(), pattern), end; match != end; ++match) {
      total += std::stoll((*match)[1]);
    }
  }
  return total;
}

// The datagrams the kernel dropped on the UDP socket bound to `port`, as the
// kernel counts them: this includes drops that the collector could not hear
// of because it stopped before reading another datagram.
long long socketDrops(std::uint16_t port) {
  char local[8];
  std::snprintf(local, sizeof local, ":%04X", port);
  long long drops = 0;
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream file(table);
    for (std::string line; std::getline(file, line);) {
      std::istringstream fields(line);
      std::string slot, address, field;
      fields >> slot >> address;
      if (!address.ends_with(local)) continue;
      while (fields >> field) {}
      drops += std::atoll(field.c_str());
    }
  }
  return drops;
}

std::string lastLine(const std::filesystem::path& journal) {
  std::ifstream file(journal);
  std::string last;
  for (std::string line; std::getline(file, line);) last = line;
  return last.empty() ? "(nothing)" : last;
}

long lineCount(const std::filesystem::path& journal) {
  std::ifstream file(journal);
  long lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  return lines;
}

std::int64_t rowsIn(const std::filesystem::path& file) {
  qv::DbConnection connection(file);
  const qv::PreparedStatement count =
      qv::prepareSingleStatement(connection.handle(), "Select ifnull(sum(mtimes), 0) from logdbtbl");
  return sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : 0;
}

// Calls `sampleOnce` every second on a thread of its own until stopped or destroyed.
class Sampler {
 public:
  explicit Sampler(std::function<void(long second)> sampleOnce)
      : thread_([this, sampleOnce = std::move(sampleOnce)] {
          for (long second = 0; running_; ++second) {
            sampleOnce(second);
            std::this_thread::sleep_for(std::chrono::seconds(1));
          }
        }) {}
  ~Sampler() { stop(); }
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

struct RunResult {
  std::string label;
  long long linesSent = 0, rowsSent = 0, sendErrors = 0;
  double sentPerSecond = 0;
  long long droppedByKernel = 0, socketDrops = 0, rowsLost = 0, withoutFile = 0;
  long long rowsMerged = 0, rowsLeft = 0, filesLeft = 0, firewallsOver = 0, firewallsShort = 0;
  long long filesMerged = 0, waitingPeak = 0;
  double lagMedian = 0, lagMax = 0;
  double mergeSpanMedian = 0, mergeSpanMax = 0;
  double tickMergesMedian = 0, tickMergesMax = 0;
  std::size_t tickMergesCount = 0;
  double tickPhase = 0;  // seconds past the minute at which the merger ticks
  double collectorCpu = 0, mergerCpu = 0;
  ProcessPeaks collector, merger;
  double collectorStop = 0, mergerStop = 0;
  long collectorJournalLines = 0, mergerJournalLines = 0;
  bool watcherOverflowed = false;
  DiskUse diskPeak;  // each figure's own peak
};

RunResult runPipeline(const std::string& label, const std::filesystem::path& build, const Options& options) {
  RunResult result;
  result.label = label;
  // Made first, so that it is removed last, after the services are stopped,
  // whether the run ends or fails.
  const qv::testing::TempDir folder;
  const std::filesystem::path& dir = folder.path();
  const auto logRoot = dir / "log", program = dir / "program";
  std::filesystem::create_directories(program);
  std::vector<std::filesystem::path> clients;
  {
    std::ofstream list(program / "Clientip.dat");
    for (int f = 0; f < options.firewalls; ++f) {
      const std::string address = "127.1." + std::to_string((f + 1) / 256) + "." + std::to_string((f + 1) % 256);
      list << address << "\r\n";
      clients.push_back(logRoot / address);
      std::filesystem::create_directories(clients.back());
    }
  }
  const std::uint16_t port = qv::testing::freeUdpPort();
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  qv::TEasyReg settings = qv::systemSettingsKey();
  settings.WriteValue("logpath", logRoot.string());
  settings.WriteValue("apppath", program.string() + "/");
  settings.WriteValue("udpport", std::to_string(port));

  MinuteFileWatcher watcher(clients);
  const std::map<std::string, std::string> environment{{"QV_REGISTRY_ROOT", (dir / "registry").string()}};
  auto collector = std::make_unique<qv::testing::ChildProcess>((build / "collector" / "logcollector").string(),
                                                               std::vector<std::string>{}, environment,
                                                               (dir / "collector.journal").string());
  std::unique_ptr<qv::testing::ChildProcess> merger;
  if (!options.collectorOnly) {
    const double sinceEpoch = std::chrono::duration<double>(WallClock::now().time_since_epoch()).count();
    result.tickPhase = std::fmod(sinceEpoch, 60.0);
    merger = std::make_unique<qv::testing::ChildProcess>((build / "merger" / "logmerger").string(),
                                                         std::vector<std::string>{}, environment,
                                                         (dir / "merger.journal").string());
  }
  const auto listeningBy = Clock::now() + std::chrono::seconds(30);
  while (!qv::testing::udpPortTaken(port)) {
    if (!collector->running() || Clock::now() > listeningBy) {
      throw std::runtime_error("the collector " + std::string(collector->running() ? "did not listen" : "ended") +
                               " within 30 s of its start on port " + std::to_string(port));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::atomic<long long> waitingPeak{0};
  // Walking thousands of client directories costs the machine the services
  // share: the disk is sampled every few seconds only.
  constexpr long kDiskSampleSeconds = 5;
  Sampler sampler([&](long second) {
    sample(collector->pid(), result.collector);
    if (merger) sample(merger->pid(), result.merger);
    waitingPeak = std::max<long long>(waitingPeak, watcher.present(WallClock::now()).second);
    if (second % kDiskSampleSeconds == 0) {
      const DiskUse use = diskUseOf(logRoot);
      result.diskPeak.allocated = std::max(result.diskPeak.allocated, use.allocated);
      result.diskPeak.writeAheadLogs = std::max(result.diskPeak.writeAheadLogs, use.writeAheadLogs);
    }
  });

  const auto summary = dir / "sent";
  {
    qv::testing::ChildProcess sender(
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "firewall_sender").string(),
        {"--port", std::to_string(port), "--firewalls", std::to_string(options.firewalls), "--rate",
         std::to_string(options.rate), "--seconds", std::to_string(options.seconds), "--lines", options.lines,
         "--summary", summary.string()},
        {});
    const std::optional<int> status = sender.waitForExit(std::chrono::seconds(static_cast<long>(options.seconds * 3 + 60)));
    if (status != 0) {
      throw std::runtime_error("firewall_sender " + (status ? "ended with status " + std::to_string(*status)
                                                            : std::string("did not end in time")));
    }
  }
  const auto sendingEnded = WallClock::now();
  std::map<std::string, long long> rowsSentBy;
  {
    std::ifstream sent(summary);
    std::string head;
    std::getline(sent, head);
    if (std::sscanf(head.c_str(), "sent_lines=%lld expected_rows=%lld send_errors=%lld sent_per_second=%lf",
                    &result.linesSent, &result.rowsSent, &result.sendErrors, &result.sentPerSecond) != 4) {
      throw std::runtime_error("firewall_sender left no summary in " + summary.string());
    }
    for (std::string address; sent >> address;) sent >> rowsSentBy[address];
  }

  // Until every minute file of a minute that has ended is merged, at most the settle time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(options.settleSeconds * 1000));
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (options.collectorOnly) break;
    // The minute in which sending ended has ended, and no file is left.
    const bool open = watcher.present(WallClock::now()).first > 0;
    if ((!open && WallClock::now() > sendingEnded + std::chrono::seconds(61)) || Clock::now() > deadline) break;
  }
  // A service that ended by itself leaves figures that mean nothing.
  const std::pair<qv::testing::ChildProcess*, std::string> running[] = {{collector.get(), "collector"},
                                                                        {merger.get(), "merger"}};
  for (const auto& [process, name] : running) {
    if (process && !process->running()) {
      throw std::runtime_error("the " + name + " ended during the run with status " +
                               std::to_string(process->waitForExit({}).value_or(-1)) +
                               "; its journal ends: " + lastLine(dir / (name + ".journal")));
    }
  }
  result.collectorCpu = cpuSeconds(collector->pid());
  result.socketDrops = socketDrops(port);
  if (merger) result.mergerCpu = cpuSeconds(merger->pid());
  sampler.stop();
  result.waitingPeak = waitingPeak;
  const std::pair<qv::testing::ChildProcess*, double*> services[] = {{merger.get(), &result.mergerStop},
                                                                     {collector.get(), &result.collectorStop}};
  for (const auto& [process, seconds] : services) {
    if (!process) continue;
    const auto stopping = Clock::now();
    process->signal(SIGTERM);
    process->waitForExit(std::chrono::minutes(5));
    *seconds = qv::bench::millisecondsSince(stopping) / 1000;
  }

  // The lag of each minute: from its end until its last file was merged; and
  // the span of its merges: from its first file merged to its last.
  std::map<std::string, std::pair<WallClock::time_point, WallClock::time_point>> mergesOfMinute;
  for (const auto& [name, file] : watcher.files()) {
    if (!file.gone || file.present) continue;
    ++result.filesMerged;
    const std::string minute = name.substr(name.find('/') + 1);
    auto& merges = mergesOfMinute.try_emplace(minute, file.removed, file.removed).first->second;
    merges.first = std::min(merges.first, file.removed);
    merges.second = std::max(merges.second, file.removed);
  }
  // A tick's merges: the removals that follow one another without a pause.
  std::vector<WallClock::time_point> removals;
  for (const auto& [name, file] : watcher.files()) {
    if (file.gone && !file.present) removals.push_back(file.removed);
  }
  std::sort(removals.begin(), removals.end());
  std::vector<double> tickMerges;
  for (std::size_t begin = 0, end = 1; begin < removals.size(); begin = end++) {
    while (end < removals.size() && removals[end] - removals[end - 1] < std::chrono::seconds(2)) ++end;
    tickMerges.push_back(std::chrono::duration<double>(removals[end - 1] - removals[begin]).count());
  }
  result.tickMergesMedian = median(tickMerges);
  result.tickMergesMax = tickMerges.empty() ? 0 : *std::max_element(tickMerges.begin(), tickMerges.end());
  result.tickMergesCount = tickMerges.size();
  std::vector<double> lags, spans;
  for (const auto& [minute, merges] : mergesOfMinute) {
    lags.push_back(std::chrono::duration<double>(merges.second - minuteEnd(minute)).count());
    spans.push_back(std::chrono::duration<double>(merges.second - merges.first).count());
  }
  result.lagMedian = median(lags);
  result.lagMax = lags.empty() ? 0 : *std::max_element(lags.begin(), lags.end());
  result.mergeSpanMedian = median(spans);
  result.mergeSpanMax = spans.empty() ? 0 : *std::max_element(spans.begin(), spans.end());
  result.watcherOverflowed = watcher.overflowed();

  for (const auto& client : clients) {
    long long merged = 0;
    const long long rowsLeftBefore = result.rowsLeft;
    for (const auto& entry : std::filesystem::directory_iterator(client)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".xxx") && name.size() == 12) merged += rowsIn(entry.path());
      if (isMinuteFile(name)) {
        ++result.filesLeft;
        result.rowsLeft += rowsIn(entry.path());
      }
    }
    result.rowsMerged += merged;
    // Without a merger the rows of a firewall are those its minute files hold.
    if (options.collectorOnly) merged = result.rowsLeft - rowsLeftBefore;
    const long long sent = rowsSentBy[client.filename().string()];
    result.firewallsOver += merged > sent;
    result.firewallsShort += merged < sent;
  }
  const auto collectorJournal = dir / "collector.journal", mergerJournal = dir / "merger.journal";
  result.droppedByKernel = journalCount(collectorJournal, "datagrams dropped by the kernel");
  result.rowsLost = journalCount(collectorJournal, "rows lost in failed writes");
  result.withoutFile = journalCount(collectorJournal, "datagrams dropped without a minute file");
  result.collectorJournalLines = lineCount(collectorJournal);
  result.mergerJournalLines = lineCount(mergerJournal);
  return result;
}

void print(const RunResult& r) {
  std::printf(
      "%-4s sent %lld lines (%.0f/s), %lld rows; kernel drops %lld datagrams, rows lost %lld, without file %lld; "
      "merged %lld rows = %.2f%% of sent (firewalls over: %lld, short: %lld); left %lld files, %lld rows; "
      "lag median %.0f s, max %.0f s; waiting peak %lld files; CPU collector %.1f s, merger %.1f s (%.2f ms per "
      "file of %lld); peak RSS %ld / %ld MiB, threads %ld / %ld, open files %ld / %ld; stop %.1f / %.1f s; journal "
      "lines %ld / %ld%s\n",
      r.label.c_str(), r.linesSent, r.sentPerSecond, r.rowsSent, r.droppedByKernel, r.rowsLost, r.withoutFile,
      r.rowsMerged, r.rowsSent ? 100.0 * static_cast<double>(r.rowsMerged) / static_cast<double>(r.rowsSent) : 0,
      r.firewallsOver, r.firewallsShort, r.filesLeft, r.rowsLeft, r.lagMedian, r.lagMax, r.waitingPeak, r.collectorCpu,
      r.mergerCpu, r.filesMerged ? 1000 * r.mergerCpu / static_cast<double>(r.filesMerged) : 0, r.filesMerged,
      r.collector.rssKiB / 1024, r.merger.rssKiB / 1024, r.collector.threads, r.merger.threads, r.collector.openFiles,
      r.merger.openFiles, r.collectorStop, r.mergerStop, r.collectorJournalLines, r.mergerJournalLines,
      r.watcherOverflowed ? " (file notifications overflowed: lag and peaks incomplete)" : "");
  const long long stored = r.rowsMerged + r.rowsLeft;
  std::printf("%-4s stored (merged + left) %.2f%% of sent; collector CPU %.2f us per stored row; socket drops before "
              "the stop %lld\n",
              r.label.c_str(),
              r.rowsSent ? 100.0 * static_cast<double>(stored) / static_cast<double>(r.rowsSent) : 0,
              stored ? 1e6 * r.collectorCpu / static_cast<double>(stored) : 0, r.socketDrops);
  std::printf("%-4s disk use of the log root: peak %.1f MiB; write-ahead logs in it: peak %.1f MiB\n", r.label.c_str(),
              mebibytes(r.diskPeak.allocated), mebibytes(r.diskPeak.writeAheadLogs));
  if (r.filesMerged > 0) {
    std::printf("%-4s a minute's merges, first file to last: median %.1f s, max %.1f s; a tick's merges (no 2 s "
                "pause): median %.1f s, max %.1f s, %zu ticks; ticks at %.1f s past the minute (lag = 60 s + that "
                "phase + the merges)\n",
                r.label.c_str(), r.mergeSpanMedian, r.mergeSpanMax, r.tickMergesMedian, r.tickMergesMax,
                r.tickMergesCount, r.tickPhase);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  // The services' units allow 65,536 open files; so does this run.
  rlimit limit{65536, 65536};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    getrlimit(RLIMIT_NOFILE, &limit);
    std::printf("open-file limit stays at %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
  }
  std::printf("%d firewalls x %.0f lines/s for %.0f s (%s lines), old = %s, new = %s\n", options.firewalls,
              options.rate, options.seconds, options.lines.c_str(), options.oldBuild.c_str(), options.newBuild.c_str());
  std::vector<RunResult> results;
  for (int round = 0; round < options.rounds; ++round) {
    const bool oldFirst = round % 2 == 0;
    std::vector<std::pair<std::string, std::filesystem::path>> builds{{"old", options.oldBuild}};
    if (!options.baseBuild.empty()) builds.emplace_back("base", options.baseBuild);
    builds.emplace_back("new", options.newBuild);
    if (!oldFirst) std::reverse(builds.begin(), builds.end());
    for (const auto& [label, build] : builds) {
      try {
        results.push_back(runPipeline(label, build, options));
      } catch (const std::exception& error) {
        // Its services are stopped and its folder removed by now.
        std::fprintf(stderr, "pipeline_bench: the %s run failed: %s\n", label.c_str(), error.what());
        return 1;
      }
      print(results.back());
    }
  }
  int failed = 0;
  for (const RunResult& r : results) failed += r.firewallsOver > 0;
  return failed == 0 ? 0 : 1;
}
