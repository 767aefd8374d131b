#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client_directories.h"
#include "collector_counters.h"
#include "local_time.h"
#include "minute_file_writer.h"
#include "problem_board.h"
#include "service/service.h"
#include "settings/easy_reg.h"
#include "udp_server.h"

namespace qv {

// The collector service: receives the firewalls' syslog datagrams on the UDP
// port of the settings and stores each usable log line in the minute file of
// its sender. Settings are read at start and at continue. What keeps it from
// its work (bad settings, a taken port, a missing log root, minute files that
// cannot be written) and the minute's counts when anything went wrong go to
// the journal, once per cause. A taken port and minutes that drop datagrams
// are also published on its problem board, for logmailer.
class TqvsyslogService : public Service {
 public:
  explicit TqvsyslogService(ClockSource clock = SystemClock::now);

  std::string serviceName() const override { return "qvsyslogService"; }
  std::string displayName() const override { return "qvsyslogService"; }
  bool listensOnNetwork() const override { return true; }

  void ServiceStart(bool& started) override;
  void ServiceContinue(bool& continued) override;
  void ServicePause(bool& paused) override;
  void ServiceStop(bool& stopped) override;

  // A batch of received datagrams, on the listener thread: each datagram of a
  // sender with a client directory is stamped with its arrival and queued for
  // the writer.
  void UDPServerUDPRead(std::span<const ReceivedDatagram> batch, std::uint32_t droppedByKernel);

  bool listening() const { return UDPServer.active(); }

 private:
  void readSettingsAndListen();
  // Says when the open-file limit cannot hold the files of every client directory.
  void reportTooFewOpenFiles(const std::string& logRoot) const;
  void stopListening();
  // Publishes whether the minute that ended dropped datagrams.
  void publishDrops(const MinuteCounts& counts, const std::string& minute);
  void report(const std::string& message) const;
  const LocalDateTime& arrivalTime();

  TEasyReg regEdits = systemSettingsKey();
  ClockSource clock_;
  std::size_t openFileLimit_ = 0;  // raised at start
  CollectorCounters counters_;
  ProblemBoard board_;
  // Used by the listener thread only (reset while it is stopped).
  ClientDirectories clientDirectories_;
  SystemClock::time_point arrivalSecond_;
  LocalDateTime arrival_;
  MinuteFileWriter writer_;
  UdpServer UDPServer;
};

// The port of a `udpport` text: decimal digits, 1 to 65535; nullopt otherwise.
std::optional<std::uint16_t> parseUdpPort(std::string_view text);

}  // namespace qv
