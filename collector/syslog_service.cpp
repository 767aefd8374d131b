/*
 * Drives the collector through its start, continue, pause and stop calls. Start and continue read
 * the settings, check the log root and the open-file limit, start the minute file writer and then
 * the UDP listener; pause and stop end the listener before the writer, so every datagram accepted
 * is stored. The listener thread calls UDPServerUDPRead, which counts each batch, keeps the
 * datagrams of senders with a client directory and queues them with a cached arrival time. The
 * writer's counts of each minute come back through publishDrops, which opens or ends the
 * dropped-datagram problem on the board.
 */
#include "syslog_service.h"

#include <charconv>
#include <chrono>
#include <filesystem>

#include "commit_log.h"
#include "log_root.h"
#include "native_path.h"
#include "open_file_limit.h"

namespace qv {
namespace {

const std::string kPortCause = "udp port";
const std::string kDropCause = "dropped datagrams";

}  // namespace

std::optional<std::uint16_t> parseUdpPort(std::string_view text) {
  unsigned value = 0;
  // from_chars into an unsigned takes no sign or leading space, and the end check refuses trailing
  // text, so " 514", "-1" and "514x" fail, and "70000" parses but is out of range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Port 0 would make the kernel pick a random port that no firewall sends to.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Members are built in declaration order, so clock_ and counters_ exist before board_ and writer_
// take them, and the writer exists before the listener that pushes to it.
TqvsyslogService::TqvsyslogService(ClockSource clock)
    : clock_(std::move(clock)),
      board_(problemBoardFile(serviceName()), [this](const std::string& message) { report(message); }, clock_),
      writer_(
          clock_, counters_, [this](const std::string& message) { report(message); },
          [this](const MinuteCounts& counts, const std::string& minute) { publishDrops(counts, minute); }),
      UDPServer([this](std::span<const ReceivedDatagram> batch, std::uint32_t dropped) {
        UDPServerUDPRead(batch, dropped);
      }) {}

void TqvsyslogService::ServiceStart(bool& started) {
  started = true;
  // The limit is raised only at start, not at continue, and kept for reportTooFewOpenFiles.
  openFileLimit_ = raiseOpenFileLimit();
  readSettingsAndListen();
}

void TqvsyslogService::ServiceContinue(bool& continued) {
  continued = true;
  readSettingsAndListen();
}

void TqvsyslogService::ServicePause(bool& paused) {
  paused = true;
  stopListening();
  board_.endAll();
}

void TqvsyslogService::ServiceStop(bool& stopped) {
  stopped = true;
  stopListening();
  board_.endAll();
}

void TqvsyslogService::report(const std::string& message) const { logServiceError(serviceName(), message); }

void TqvsyslogService::readSettingsAndListen() {
  // Bad settings leave the service running without listening until it is
  // continued or restarted with good ones; the journal says why.
  const char* const notListening = ": not listening until continued or restarted";
  // A listener already active means a continue without a pause changes nothing: the port is not
  // rebound and the writer not restarted.
  if (UDPServer.active()) return;
  std::string logPath, portText;
  try {
    logPath = regEdits.ReadValue("logpath");
    portText = regEdits.ReadValue("udpport");
  } catch (const std::exception& error) {
    report(std::string("cannot read the settings: ") + error.what() + notListening);
    return;
  }
  const auto port = parseUdpPort(portText);
  if (!port) {
    report("udpport \"" + portText + "\" is not a port number (1 to 65535)" + notListening);
    return;
  }
  const std::string logRoot = NormaliseDrivePath(logPath);
  std::error_code error;
  // The error_code form keeps a missing or unreadable root from raising; it is only reported and
  // listening still goes on.
  if (!std::filesystem::is_directory(toNativePath(logRoot), error)) {
    report("the log root " + toNativePath(logRoot).string() +
           " is missing or not a directory: nothing is stored until it is created");
  }
  reportTooFewOpenFiles(logRoot);
  // The client directories and the writer are ready before the listener starts, so its first batch
  // already finds both.
  clientDirectories_.reset(logRoot);
  writer_.start(logRoot);
  try {
    const std::string ipv4Only = UDPServer.start(*port);
    if (!ipv4Only.empty()) report(ipv4Only + ": listening for IPv4 senders only");
    // A successful bind ends any port problem published by an earlier attempt.
    board_.ended(kPortCause);
  } catch (const std::exception& failure) {
    // The writer started above is stopped again, so a failed bind leaves nothing running until a
    // later continue.
    writer_.stop();
    report(failure.what() + std::string(notListening));
    board_.started(kPortCause, "logcollector cannot listen on UDP port " + std::to_string(*port),
                   std::string(failure.what()) +
                       ". No firewall log is received until logcollector (qvsyslogService) is continued or restarted "
                       "with the port free: stop the program that holds it, or set another udpport with logconfig "
                       "(and on the firewalls).");
  }
}

void TqvsyslogService::reportTooFewOpenFiles(const std::string& logRoot) const {
  // Every sending firewall holds its minute file and the file's log open; at
  // a minute's turn the indexer may hold finished files beside them (at most
  // a quarter of the limit in descriptors), which the third file of each
  // firewall leaves room for.
  constexpr std::size_t kFilesPerFirewall = 3;
  constexpr std::size_t kFilesOfTheService = 64;
  std::size_t clients = 0;
  std::error_code error;
  // Counts the subdirectories of the log root other than the commit log's folder; when the root
  // cannot be read the iterator is empty, the count stays zero and nothing is reported.
  for (const auto& entry : std::filesystem::directory_iterator(toNativePath(logRoot), error)) {
    clients += entry.is_directory(error) && entry.path().filename() != CommitLog::kFolderName;
  }
  // Example: 100 client directories need 100 × 3 + 64 = 364 descriptors; a limit of 1024 says
  // nothing, a limit of 256 reports about (256 − 64) / 3 = 64 firewalls.
  if (clients * kFilesPerFirewall + kFilesOfTheService <= openFileLimit_) return;
  report("the open-file limit is " + std::to_string(openFileLimit_) + ", too low for the " + std::to_string(clients) +
         " client directories: about " +
         std::to_string(openFileLimit_ > kFilesOfTheService ? (openFileLimit_ - kFilesOfTheService) / kFilesPerFirewall : 0) +
         " firewalls can send at once and the datagrams of more are dropped (the service's unit allows " +
         std::to_string(kUnitOpenFileLimit) + ")");
}

void TqvsyslogService::stopListening() {
  // On stop the listener hands on the datagrams the socket still holds, so the writer is stopped
  // only once nothing more can be pushed.
  UDPServer.stop();
  // The listener has finished; the writer stores what is queued and commits
  // every row before pause and stop return.
  writer_.stop();
}

void TqvsyslogService::publishDrops(const MinuteCounts& counts, const std::string& minute) {
  // Datagrams without a client are not part of this sum; only kernel drops and datagrams without a
  // minute file open or refresh the problem.
  if (counts.droppedByKernel + counts.datagramsWithoutFile == 0) {
    board_.ended(kDropCause);
    return;
  }
  board_.started(kDropCause, "logcollector drops datagrams",
                 counts.text(minute) +
                     ".\nThe kernel drops datagrams that logcollector cannot take as fast as they come (a burst, a "
                     "slow disk, too little processor time); a datagram without a minute file is lost when its minute "
                     "file cannot be created or opened. The journal of qvsyslogService has the counts of each minute "
                     "and the reasons.");
}

const LocalDateTime& TqvsyslogService::arrivalTime() {
  const SystemClock::time_point now = clock_();
  // The local time is converted at most once per second; every datagram within the same second
  // gets the cached stamp.
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  if (second != arrivalSecond_) {
    arrival_ = toLocalDateTime(now);
    arrivalSecond_ = second;
  }
  return arrival_;
}

void TqvsyslogService::UDPServerUDPRead(std::span<const ReceivedDatagram> batch, std::uint32_t droppedByKernel) {
  counters_.datagramsReceived += batch.size();
  counters_.droppedByKernel += droppedByKernel;
  // Read once per batch: every datagram of the batch is checked against the client directories at
  // the same instant.
  const auto now = ClientDirectories::Clock::now();
  DatagramBatch queued;
  for (const ReceivedDatagram& datagram : batch) {
    if (!clientDirectories_.exists(datagram.sender, now)) {
      // Datagrams of senders without a client directory are counted and never queued.
      ++counters_.datagramsWithoutClient;
      continue;
    }
    // One clock reading names the minute file and stamps the rows.
    queued.add(datagram.sender, arrivalTime(), datagram.bytes);
  }
  // The empty batch the listener hands on at stop, carrying only a drop count, pushes nothing to
  // the writer.
  if (!queued.datagrams.empty()) writer_.push(std::move(queued));
}

}  // namespace qv
