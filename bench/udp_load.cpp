// UDP load generator for logcollector: replays realistic firewall lines from
// several loopback senders at a chosen rate, then (with --count) counts the
// rows stored in the minute files against the rows sent.
//
//   udp_load --port P --rate LINES_PER_SECOND --seconds S --senders N
//   udp_load --count LOG_ROOT --senders N
//
// Senders are 127.0.0.1 .. 127.0.0.N. Only loopback addresses are used.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "command_options.h"
#include "db/connection.h"
#include "db/query.h"
#include "firewall_lines.h"
#include "line_parser.h"

namespace {

// The defaults send 1000 lines a second for 10 seconds from one sender. A non-empty countRoot
// switches the program to counting.
struct Options {
  int port = 0;
  long rate = 1000;
  double seconds = 10;
  int senders = 1;
  std::string countRoot;
};

Options parse(int argc, char** argv) {
  Options options;
  // The callback returns false for any name it does not handle.
  qv::bench::readOptions(argc, argv, [&](const std::string& name, const char* value) {
    if (name == "--port") options.port = std::atoi(value);
    else if (name == "--rate") options.rate = std::atol(value);
    else if (name == "--seconds") options.seconds = std::atof(value);
    else if (name == "--senders") options.senders = std::atoi(value);
    else if (name == "--count") options.countRoot = value;
    else return false;
    return true;
  });
  if (options.senders < 1 || options.senders > 250) {
    std::fprintf(stderr, "--senders must be 1 to 250\n");
    std::exit(2);
  }
  return options;
}

std::string senderAddress(int index) { return "127.0.0." + std::to_string(index + 1); }

int send(const Options& options) {
  std::vector<int> sockets;
  for (int s = 0; s < options.senders; ++s) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, senderAddress(s).c_str(), &from.sin_addr);
    // Each socket is bound to its own loopback address, so each sender arrives with a distinct
    // source address. count later looks for that address as a directory name.
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      std::perror("bind");
      return 1;
    }
    sockets.push_back(fd);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(options.port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);

  const auto lines = qv::bench::makeFirewallLines(10000);
  std::vector<int> rowsOfLine;
  // The rows each line yields are computed once up front, so sending only adds them up.
  for (const auto& line : lines) rowsOfLine.push_back(static_cast<int>(qv::BuildRowValues(line, "00", "00").size()));

  // The total number of lines to send. For example, 1000 a second for 10 seconds gives 10000.
  const long total = static_cast<long>(options.rate * options.seconds);
  constexpr auto kTick = std::chrono::milliseconds(1);
  const double perTick = static_cast<double>(options.rate) / 1000.0;
  long sent = 0, rows = 0, failed = 0;
  // owed carries fractional lines between ticks. At 1500 a second, perTick is 1.5, so the ticks
  // alternate between one and two lines.
  double owed = 0;
  const auto began = std::chrono::steady_clock::now();
  auto next = began;
  while (sent < total) {
    owed += perTick;
    for (; owed >= 1 && sent < total; owed -= 1, ++sent) {
      const std::string& line = lines[static_cast<std::size_t>(sent) % lines.size()];
      // Lines cycle through the table, and senders take turns in round-robin order.
      const int fd = sockets[static_cast<std::size_t>(sent % options.senders)];
      // A failed send adds no expected rows.
      if (sendto(fd, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) ++failed;
      else rows += rowsOfLine[static_cast<std::size_t>(sent) % lines.size()];
    }
    next += kTick;
    // The sleep targets an absolute schedule, so a late tick is followed at once by the next and
    // the overall rate does not drift.
    std::this_thread::sleep_until(next);
  }
  for (int fd : sockets) close(fd);
  // A generator short of CPU sends late: the rate it reached is what was measured.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("sent_lines=%ld expected_rows=%ld send_errors=%ld sent_per_second=%.0f\n", sent, rows, failed,
              static_cast<double>(sent) / elapsed);
  return 0;
}

// Sums count(*) over every .ldt file in each sender's directory and skips senders that have no
// directory.
int count(const Options& options) {
  long rows = 0;
  for (int s = 0; s < options.senders; ++s) {
    const auto directory = std::filesystem::path(options.countRoot) / senderAddress(s);
    if (!std::filesystem::is_directory(directory)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (entry.path().extension() != ".ldt") continue;
      qv::DbConnection connection(entry.path());
      qv::DbQuery query(connection);
      query.addSqlLine("Select count(*) as n from logdbtbl");
      query.open();
      rows += query.fieldAsInteger("n");
    }
  }
  std::printf("stored_rows=%ld\n", rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  return options.countRoot.empty() ? send(options) : count(options);
}
