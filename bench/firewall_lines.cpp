/*
 * Generates synthetic firewall syslog lines in two ways. makeFirewallLines fills a whole vector
 * from one seeded mt19937 and small fixed tables. variedFirewallLine builds a single line from a
 * LineRandom the caller keeps, so each firewall follows its own stream. Each line gets a
 * direction, a protocol, a verdict and one of two endings (DIR/LEN or R_LEN/S_LEN), and ICMP lines
 * carry TYPE in place of ports. remoteAddress picks variedFirewallLine's remote host under a
 * RemoteSpread, and remoteSpreadNamed turns the command-line words into that choice.
 */
#include "firewall_lines.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>

namespace qv::bench {

std::vector<std::string> makeFirewallLines(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  // A new distribution for each call keeps both ends inclusive. The order of the calls below fixes
  // the output for a seed, so reordering them changes every later line.
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // Repeated entries weight the draw: TCP comes up 3 times in 6, UDP 2 in 6 and ICMP 1 in 6, and
  // 443 is 2 of the ten services.
  static const char* const kProtocols[] = {"TCP", "TCP", "TCP", "UDP", "UDP", "ICMP"};
  static const int kServices[] = {80, 443, 443, 53, 25, 110, 143, 22, 3389, 8080};

  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string local = "192.168.1." + std::to_string(pick(2, 40));
    // A few dozen remote hosts, from documentation ranges only.
    static const char* const kRemotePrefixes[] = {"192.0.2.", "198.51.100.", "203.0.113."};
    const std::string remote = kRemotePrefixes[pick(0, 2)] + std::to_string(pick(1, 16));
    const char* protocol = kProtocols[pick(0, 5)];
    const bool outbound = pick(0, 1) == 1;
    const int service = kServices[pick(0, 9)];
    std::string line = "<4>kernel: ";
    // pick(0, 9) == 0 makes about one line in ten a DROP.
    line += pick(0, 9) == 0 ? "DROP " : "ACCEPT ";
    line += "IN=eth0 OUT=ppp0 SRC=" + (outbound ? local : remote) + " DST=" + (outbound ? remote : local) +
            " PROTO=" + protocol;
    if (std::string(protocol) == "ICMP") {
      line += " TYPE=" + std::to_string(pick(0, 1) * 8);
    } else {
      line += " SPT=" + std::to_string(pick(1024, 65535)) + " DPT=" + std::to_string(service);
    }
    line += std::string(" MARK=0x") + (pick(0, 1) ? "1" : "5") + "00000000";
    if (pick(0, 1)) {
      line += std::string(" DIR=") + (outbound ? "out" : "in") + " WAN=" + std::to_string(pick(1, 2)) +
              " LEN=" + std::to_string(pick(40, 1500)) + " ";
    } else {
      line += " WAN=" + std::to_string(pick(1, 2)) + " R_LEN=" + std::to_string(pick(40, 150000)) +
              " S_LEN=" + std::to_string(pick(40, 20000)) + " ";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

namespace {

constexpr std::uint32_t kRemoteAddresses = 131072;

// A remote address by its rank (0 the most popular) under `spread`.
std::uint32_t remoteAddress(LineRandom& random, RemoteSpread spread) {
  // 131072 is a power of two, so taking next() modulo it favours no address.
  if (spread == RemoteSpread::Even) return random.next() % kRemoteAddresses;
  // A rank drawn evenly on a log scale is drawn with a chance of about 1/rank.
  const double even = random.next() / 4294967296.0;
  // Worked values: even = 0 gives 131072^0 - 1 = 0, the top rank; even = 0.5 gives 362 - 1 = 361;
  // even close to 1 approaches 131071. The 32-bit product below wraps, but the wrap leaves the
  // remainder modulo 131072 unchanged, because 131072 divides 2^32.
  const auto rank = static_cast<std::uint32_t>(std::pow(static_cast<double>(kRemoteAddresses), even)) - 1;
  // An odd factor permutes the addresses, so the popular hosts lie far apart.
  return (rank * 2654435761u) % kRemoteAddresses;
}

}  // namespace

std::optional<RemoteSpread> remoteSpreadNamed(const std::string& name) {
  if (name == "varied") return RemoteSpread::Even;
  if (name == "popular") return RemoteSpread::Popular;
  return std::nullopt;
}

std::string variedFirewallLine(int index, LineRandom& random, RemoteSpread spread) {
  static const char* const kServices[] = {"443", "80", "53", "993", "25", "22", "123", "3389", "8080", "5222", "1194", "587"};
  const int kind = random.between(0, 99);
  // The ranges are 0–69 TCP, 70–94 UDP and 95–99 ICMP. The last digit of kind also sets the
  // verdict below: 0 gives DROP, 1 gives PASS and any other digit ACCEPT.
  const char* protocol = kind < 70 ? "TCP" : kind < 95 ? "UDP" : "ICMP";
  const bool outbound = random.between(0, 1) == 1;
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "10.%d.%d.%d", index / 256 % 256, index % 256, random.between(2, 254));
  const std::uint32_t far = remoteAddress(random, spread);
  // far / 65536 is 0 or 1, so the host lies in 198.18 or 198.19. For example, far = 70000 gives
  // 198.19.17.112.
  std::snprintf(remote, sizeof remote, "198.%u.%u.%u", 18 + far / 65536, far / 256 % 256, far % 256);
  char line[400];
  // Each later append writes after the text so far, into the space left in the buffer, and adds
  // the characters it wrote to length.
  int length = std::snprintf(line, sizeof line, "<4>kernel: %s IN=eth0 OUT=ppp0 SRC=%s DST=%s PROTO=%s",
                             kind % 10 == 0 ? "DROP" : kind % 10 == 1 ? "PASS" : "ACCEPT", outbound ? local : remote,
                             outbound ? remote : local, protocol);
  if (protocol[0] == 'I') {
    length += std::snprintf(line + length, sizeof line - length, " TYPE=%d", random.between(0, 1) * 8);
  } else {
    const std::string client = std::to_string(random.between(1024, 65535));
    const char* service = kServices[random.next() % std::size(kServices)];
    // On outbound lines the client port is the source and the service the destination; inbound
    // lines swap them.
    length += std::snprintf(line + length, sizeof line - length, " SPT=%s DPT=%s", outbound ? client.c_str() : service,
                            outbound ? service : client.c_str());
  }
  length += std::snprintf(line + length, sizeof line - length, " MARK=0x%c00000000", random.between(0, 1) ? '1' : '5');
  if (random.between(0, 1)) {
    length += std::snprintf(line + length, sizeof line - length, " DIR=%s WAN=%d LEN=%d ", outbound ? "out" : "in",
                            random.between(1, 2), random.between(40, 1500));
  } else {
    length += std::snprintf(line + length, sizeof line - length, " WAN=%d R_LEN=%d S_LEN=%d ", random.between(1, 2),
                            random.between(40, 150000), random.between(40, 20000));
  }
  // length counts only the characters written, so the string holds the line without its
  // terminator.
  return std::string(line, static_cast<std::size_t>(length));
}

}  // namespace qv::bench
