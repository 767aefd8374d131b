// The demo office that scripts/run shows the system with:
//
//   demo_traffic stream --port P [--rate LINES_PER_SECOND]
//       sends the office's firewall log from 127.0.0.1 to UDP port P on
//       127.0.0.1 (20 lines a second unless told), until stopped
//   demo_traffic history LOG_ROOT CLIENT [--days N]
//       writes the N days (7 unless told) before today into the client's day
//       files, through the collector's and the merger's own code
//   demo_traffic hosts
//       prints the office's named computers as a hosts file, for
//       logconfig --import-hosts
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "local_time.h"
#include "office_history.h"
#include "office_traffic.h"

namespace {

long number(const std::string& text, const char* what, long low, long high) {
  std::size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < low || value > high) {
    throw std::invalid_argument(std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                                std::to_string(high));
  }
  return value;
}

// The value after `name` in the arguments, or `fallback`.
std::string option(const std::vector<std::string>& arguments, const std::string& name, const std::string& fallback) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == name) return arguments[i + 1];
  }
  return fallback;
}

int stream(const std::vector<std::string>& arguments) {
  const auto port = static_cast<std::uint16_t>(number(option(arguments, "--port", ""), "--port", 1, 65535));
  const long rate = number(option(arguments, "--rate", "20"), "--rate", 1, 100000);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // also the sender: the demo client is 127.0.0.1
  qv::demo::OfficeTraffic traffic;
  const auto interval = std::chrono::microseconds(1000000 / rate);
  for (auto next = std::chrono::steady_clock::now();; next += interval) {
    const std::string line = traffic.nextLine();
    // A collector that is not listening yet loses a line, as a firewall's would.
    sendto(fd, line.data(), line.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_until(next);
  }
}

int history(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("history needs LOG_ROOT and CLIENT");
  const int days = static_cast<int>(number(option(arguments, "--days", "7"), "--days", 1, 366));
  const int written =
      qv::demo::writeOfficeHistory(arguments[1], arguments[2], qv::toLocalDateTime(qv::SystemClock::now()), days,
                                   [](const std::string& problem) { std::cerr << "demo_traffic: " << problem << "\n"; });
  std::cout << written << " day files of history written\n";
  return 0;
}

int hosts() {
  for (const auto& host : qv::demo::officeHostNames()) std::cout << host.address << " " << host.name << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    const std::string command = arguments.empty() ? "" : arguments[0];
    if (command == "stream") return stream(arguments);
    if (command == "history") return history(arguments);
    if (command == "hosts") return hosts();
    std::cerr << "usage: demo_traffic stream --port P [--rate N] | history LOG_ROOT CLIENT [--days N] | hosts\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "demo_traffic: " << error.what() << "\n";
    return 1;
  }
}
