#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client_minute_files.h"
#include "local_time.h"
#include "service/service.h"
#include "settings/easy_reg.h"
#include "udp_server.h"

namespace qv {

// The collector service: receives the firewalls' syslog datagrams on the UDP
// port of the settings and stores each usable log line in the minute file of
// its sender. Settings are read at start and at continue.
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

  // One datagram, on the listener thread.
  void UDPServerUDPRead(std::string_view datagram, const std::string& senderAddress);

  bool listening() const { return UDPServer.active(); }

 private:
  void readSettingsAndListen();
  void stopListening();
  void onListenerIdle();

  TEasyReg regEdits = systemSettingsKey();
  ClockSource clock_;
  // Written only while the listener is stopped; read by the listener thread.
  std::string logRoot_;
  ClientMinuteFiles minuteFiles_;
  UdpServer UDPServer;
};

// The port of a `udpport` text: decimal digits, 0 to 65535; nullopt otherwise.
std::optional<std::uint16_t> parseUdpPort(std::string_view text);

}  // namespace qv
