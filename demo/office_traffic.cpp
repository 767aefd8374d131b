/*
 * Draws each log line from the object's one mt19937 in a fixed order, so one seed always gives the
 * same lines. About 4 lines in 100 are dropped probes from an internet address to a random office
 * computer; the rest are accepted connection halves whose computer, service, server, direction,
 * ports, WAN link and length are drawn in turn. The weight vectors are built once and shared by
 * every object.
 */
#include "office_traffic.h"

#include <array>
#include <cmath>

namespace qv::demo {
namespace {

constexpr int kComputers = 24;  // 192.168.1.11 .. 192.168.1.34
constexpr int kFirstComputer = 11;

// The names of the busiest computers; the others have none.
constexpr const char* kComputerNames[] = {"reception-pc", "accounting-01", "sales-laptop-1", "design-ws",
                                          "sales-laptop-2", "meeting-room", "it-admin", "warehouse-pc"};

struct Service {
  const char* protocol;  // "TCP", "UDP" or "ICMP"
  int port;              // for ICMP unused: the type says the direction
  double share;          // of the connections
  double downloadShare;  // of its lines that are downloads
  std::array<int, 2> downloadBytes, uploadBytes;
  const char* serverPrefix;  // remote servers: prefix + 1 .. 12, documentation ranges
};

constexpr Service kServices[] = {
    {"TCP", 443, 40, 0.70, {600, 1500}, {60, 400}, "203.0.113."},
    {"UDP", 443, 10, 0.70, {900, 1350}, {60, 300}, "203.0.113."},
    {"TCP", 80, 10, 0.70, {600, 1500}, {60, 400}, "198.51.100."},
    {"UDP", 53, 10, 0.50, {80, 300}, {60, 90}, "192.0.2."},
    {"TCP", 993, 6, 0.60, {200, 1500}, {60, 300}, "198.51.100."},
    {"TCP", 587, 3, 0.30, {60, 200}, {600, 1500}, "198.51.100."},
    {"TCP", 22, 3, 0.50, {60, 1200}, {60, 1200}, "192.0.2."},
    {"UDP", 123, 2, 0.50, {76, 76}, {76, 76}, "192.0.2."},
    {"TCP", 5222, 2, 0.50, {100, 600}, {100, 400}, "203.0.113."},
    {"ICMP", 0, 1, 0.50, {84, 84}, {84, 84}, "192.0.2."},
};
// Ports that scanners from the internet probe; the firewall drops them.
constexpr int kProbedPorts[] = {23, 445, 3389, 1433, 8080};

// Index 0 gives .11 and kComputers - 1 gives .34.
std::string computerAddress(int index) { return "192.168.1." + std::to_string(kFirstComputer + index); }

}  // namespace

// Only the first eight computers get names, and they carry the largest weights in nextLine.
std::vector<OfficeHostName> officeHostNames() {
  std::vector<OfficeHostName> names;
  for (int i = 0; i < static_cast<int>(std::size(kComputerNames)); ++i) {
    names.push_back({computerAddress(i), kComputerNames[i]});
  }
  return names;
}

std::string OfficeTraffic::nextLine(int lengthScale) {
  // Values 0 to 3 out of 0 to 99: about 4 lines in 100.
  if (between(0, 99) < 4) {
    const std::string prober = "198.51.100." + std::to_string(between(100, 250));
    return "<4>kernel: DROP IN=ppp0 OUT= SRC=" + prober + " DST=" + computerAddress(between(0, kComputers - 1)) +
           " PROTO=TCP SPT=" + std::to_string(between(1024, 65535)) +
           " DPT=" + std::to_string(kProbedPorts[between(0, std::size(kProbedPorts) - 1)]) +
           " MARK=0x300000000 WAN=" + std::to_string(between(1, 2)) + " R_LEN=60 S_LEN=0 ";
  }
  // The first computers are the busiest, as in any office.
  static const std::vector<double> computerShares = [] {
    std::vector<double> shares;
    // Weight 1/(i+1)^0.7: 1 for the first computer, about 0.62 for the second, about 0.11 for the
    // last.
    for (int i = 0; i < kComputers; ++i) shares.push_back(1 / std::pow(i + 1.0, 0.7));
    return shares;
  }();
  static const std::vector<double> serviceShares = [] {
    std::vector<double> shares;
    // The shares sum to 87 and discrete_distribution normalises them, so TCP 443 gets 40/87, about
    // 46 percent.
    for (const Service& service : kServices) shares.push_back(service.share);
    return shares;
  }();
  const std::string local = computerAddress(
      std::discrete_distribution<int>(computerShares.begin(), computerShares.end())(random_));
  const Service& service = kServices[std::discrete_distribution<int>(serviceShares.begin(), serviceShares.end())(random_)];
  const std::string remote = service.serverPrefix + std::to_string(between(1, 12));
  const bool download = std::uniform_real_distribution<double>(0, 1)(random_) < service.downloadShare;
  const auto& bytes = download ? service.downloadBytes : service.uploadBytes;
  // Worked in long, e.g. a 1500-byte download standing for 60 lines gives LEN=90000.
  const long length = static_cast<long>(between(bytes[0], bytes[1])) * lengthScale;

  // A download enters on ppp0 and leaves on eth0, from the remote server to the local computer; an
  // upload goes the other way.
  std::string line = std::string("<4>kernel: ACCEPT IN=") + (download ? "ppp0 OUT=eth0" : "eth0 OUT=ppp0") +
                     " SRC=" + (download ? remote : local) + " DST=" + (download ? local : remote) +
                     " PROTO=" + service.protocol;
  if (std::string(service.protocol) == "ICMP") {
    line += download ? " TYPE=0" : " TYPE=8";  // the echo reply comes in, the request goes out
  } else {
    // The local side gets a port from 32768 to 60999; the service port is always on the remote
    // side.
    const std::string client = std::to_string(between(32768, 60999));
    const std::string server = std::to_string(service.port);
    line += " SPT=" + (download ? server : client) + " DPT=" + (download ? client : server);
  }
  // WAN 1 carries about 7 lines in 10.
  return line + " MARK=0x100000000 DIR=" + (download ? "in" : "out") + " WAN=" + (between(0, 9) < 7 ? "1" : "2") +
         " LEN=" + std::to_string(length) + " ";
}

}  // namespace qv::demo
