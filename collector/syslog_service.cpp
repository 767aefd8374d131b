#include "syslog_service.h"

#include <charconv>
#include <filesystem>

#include "line_parser.h"
#include "log_files.h"
#include "native_path.h"

namespace qv {

std::optional<std::uint16_t> parseUdpPort(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

TqvsyslogService::TqvsyslogService(ClockSource clock)
    : clock_(std::move(clock)),
      UDPServer([this](std::string_view datagram, const std::string& sender) { UDPServerUDPRead(datagram, sender); },
                [this] { onListenerIdle(); }) {}

void TqvsyslogService::ServiceStart(bool& started) {
  started = true;
  readSettingsAndListen();
}

void TqvsyslogService::ServiceContinue(bool& continued) {
  continued = true;
  readSettingsAndListen();
}

void TqvsyslogService::ServicePause(bool& paused) {
  paused = true;
  stopListening();
}

void TqvsyslogService::ServiceStop(bool& stopped) {
  stopped = true;
  stopListening();
}

void TqvsyslogService::readSettingsAndListen() {
  // Bad settings (a registry error, a port that is no number or cannot be
  // bound) leave the service running without listening, silently, until it
  // is continued or restarted with good ones.
  try {
    const std::string logRoot = NormaliseDrivePath(regEdits.ReadValue("logpath"));
    const auto port = parseUdpPort(regEdits.ReadValue("udpport"));
    if (!UDPServer.active()) logRoot_ = logRoot;
    if (port) UDPServer.start(*port);
  } catch (const std::exception&) {
  }
}

void TqvsyslogService::stopListening() {
  UDPServer.stop();
  // The listener has finished: every row is committed before pause and stop return.
  minuteFiles_.closeAll();
}

void TqvsyslogService::UDPServerUDPRead(std::string_view datagram, const std::string& senderAddress) {
  const std::string clientDirectory = logRoot_ + "\\" + senderAddress + "\\";
  std::error_code error;
  if (!std::filesystem::is_directory(toNativePath(clientDirectory), error)) return;

  // One clock reading names the minute file and stamps the rows.
  const LocalDateTime now = toLocalDateTime(clock_());
  const auto file = toNativePath(clientDirectory + minuteFileName(now));
  DbConnection* connection = minuteFiles_.connectionOn(senderAddress, file, minuteStamp(now));
  if (!connection) return;

  const auto statements = BuildRowStatements(datagram, twoDigits(now.hour), twoDigits(now.minute));
  minuteFiles_.executeInOrder(*connection, statements);
}

void TqvsyslogService::onListenerIdle() { minuteFiles_.flushDue(minuteStamp(toLocalDateTime(clock_()))); }

}  // namespace qv
