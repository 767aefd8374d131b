// Many firewalls on one host: sends each firewall's syslog lines from its own
// loopback address (127.1.0.1, 127.1.0.2, ...) at a steady rate, as a process
// of its own beside the collector.
//
//   firewall_sender --port P --firewalls N --rate LINES_PER_SECOND_EACH --seconds S
//                   [--lines varied|popular|classic] [--seed K] [--summary FILE]
//
// "varied" lines (the default) give every firewall its own local network and
// draw remote addresses evenly from 131,072, ports from the whole range, the
// protocols, both verdicts and both line forms, so rows do not collapse into a
// few groups; "popular" lines are the same with the remote addresses drawn as
// real traffic spreads them, most connections to a few thousand popular hosts
// (RemoteSpread); "classic" replays the lines of the older load generator
// (bench/firewall_lines). The same seed sends the same lines in the same order.
// The summary (stdout, or FILE) gives the lines and rows sent in all, then one
// line per firewall: its address and the rows sent from it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "command_options.h"
#include "firewall_lines.h"
#include "line_parser.h"

namespace {

struct Options {
  int port = 0;
  int firewalls = 1;
  double rate = 10;
  double seconds = 10;
  bool classic = false;
  qv::bench::RemoteSpread spread = qv::bench::RemoteSpread::Even;
  unsigned seed = 1;
  std::string summary;
};

Options parse(int argc, char** argv) {
  Options options;
  qv::bench::readOptions(argc, argv, [&](const std::string& name, const char* value) {
    if (name == "--port") options.port = std::atoi(value);
    else if (name == "--firewalls") options.firewalls = std::atoi(value);
    else if (name == "--rate") options.rate = std::atof(value);
    else if (name == "--seconds") options.seconds = std::atof(value);
    else if (name == "--lines") {
      options.classic = std::string(value) == "classic";
      const auto spread = qv::bench::remoteSpreadNamed(value);
      if (!options.classic && !spread) return false;
      options.spread = spread.value_or(qv::bench::RemoteSpread::Even);
    }
    else if (name == "--seed") options.seed = static_cast<unsigned>(std::atoi(value));
    else if (name == "--summary") options.summary = value;
    else return false;
    return true;
  });
  if (options.port <= 0 || options.firewalls < 1 || options.firewalls > 65000 || options.rate <= 0) {
    std::fprintf(stderr,
                 "usage: firewall_sender --port P --firewalls 1..65000 --rate R --seconds S "
                 "[--lines varied|popular|classic] [--seed K] [--summary FILE]\n");
    std::exit(2);
  }
  return options;
}

// The loopback address of firewall `index` (0-based), host byte order.
std::uint32_t firewallAddress(int index) { return (127u << 24) | (1u << 16) | static_cast<std::uint32_t>(index + 1); }

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const int socketFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int buffer = 4 * 1024 * 1024;
  setsockopt(socketFd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(options.port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  const std::vector<std::string> classicLines = options.classic ? qv::bench::makeFirewallLines(10000, options.seed)
                                                                : std::vector<std::string>{};
  std::vector<qv::bench::LineRandom> randoms;
  for (int f = 0; f < options.firewalls; ++f) randoms.emplace_back(options.seed * 1000003ull + static_cast<unsigned>(f));
  std::vector<std::uint64_t> rowsOf(static_cast<std::size_t>(options.firewalls), 0);

  // Batches of datagrams, each with the source address of its firewall.
  constexpr std::size_t kBatch = 64;
  std::vector<std::string> lines(kBatch);
  std::vector<iovec> pieces(kBatch);
  std::vector<mmsghdr> messages(kBatch);
  std::vector<std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>> controls(kBatch);
  std::vector<int> senders(kBatch);

  const long total = static_cast<long>(options.rate * options.firewalls * options.seconds);
  const double perMillisecond = options.rate * options.firewalls / 1000.0;
  long sent = 0, failed = 0, rows = 0, classicNext = 0;
  double owed = 0;
  int nextFirewall = 0;
  const auto began = std::chrono::steady_clock::now();
  auto tick = began;
  while (sent < total) {
    owed += perMillisecond;
    while (owed >= 1 && sent < total) {
      const std::size_t count = std::min<std::size_t>(kBatch, static_cast<std::size_t>(std::min<double>(owed, total - sent)));
      for (std::size_t i = 0; i < count; ++i) {
        // Round robin: every firewall sends at the same steady rate.
        const int firewall = nextFirewall;
        nextFirewall = (nextFirewall + 1) % options.firewalls;
        lines[i] = options.classic ? classicLines[static_cast<std::size_t>(classicNext++) % classicLines.size()]
                                   : qv::bench::variedFirewallLine(firewall, randoms[static_cast<std::size_t>(firewall)],
                                                                   options.spread);
        senders[i] = firewall;
        pieces[i] = {lines[i].data(), lines[i].size()};
        messages[i].msg_hdr = {};
        messages[i].msg_hdr.msg_name = &to;
        messages[i].msg_hdr.msg_namelen = sizeof to;
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_control = controls[i].data();
        messages[i].msg_hdr.msg_controllen = controls[i].size();
        cmsghdr* control = CMSG_FIRSTHDR(&messages[i].msg_hdr);
        control->cmsg_level = IPPROTO_IP;
        control->cmsg_type = IP_PKTINFO;
        control->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo source{};
        source.ipi_spec_dst.s_addr = htonl(firewallAddress(firewall));
        std::memcpy(CMSG_DATA(control), &source, sizeof source);
      }
      const int done = sendmmsg(socketFd, messages.data(), static_cast<unsigned>(count), 0);
      const std::size_t accepted = done < 0 ? 0 : static_cast<std::size_t>(done);
      for (std::size_t i = 0; i < count; ++i) {
        if (i >= accepted) {
          ++failed;
          continue;
        }
        const auto rowsOfLine = qv::BuildRowValues(lines[i], "00", "00").size();
        rows += static_cast<long>(rowsOfLine);
        rowsOf[static_cast<std::size_t>(senders[i])] += rowsOfLine;
      }
      sent += static_cast<long>(count);
      owed -= static_cast<double>(count);
    }
    tick += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(tick);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  FILE* out = options.summary.empty() ? stdout : std::fopen(options.summary.c_str(), "w");
  std::fprintf(out, "sent_lines=%ld expected_rows=%ld send_errors=%ld sent_per_second=%.0f\n", sent, rows, failed,
               static_cast<double>(sent) / elapsed);
  for (int f = 0; f < options.firewalls; ++f) {
    in_addr address{htonl(firewallAddress(f))};
    std::fprintf(out, "%s %llu\n", inet_ntoa(address), static_cast<unsigned long long>(rowsOf[static_cast<std::size_t>(f)]));
  }
  if (out != stdout) std::fclose(out);
  close(socketFd);
  return 0;
}
