// logcollector and logmerger together as processes, fed by a few hundred
// firewalls on loopback addresses. libfaketime starts both clocks at 30 June
// 2004 14:05:50 and runs them six times faster, so three minutes of traffic
// take half a real minute and the merger ticks every ten real seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "db/query.h"
#include "merge_jobs.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/udp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;

constexpr int kFirewalls = 300;

std::string firewallAddress(int index) {
  return "127.3." + std::to_string((index + 1) / 256) + "." + std::to_string((index + 1) % 256);
}

// A one-row line of its own for every datagram: addresses and ports vary, so rows do not collapse.
std::string lineOf(int firewall, int number) {
  return "ACCEPT SRC=10." + std::to_string(firewall / 256) + "." + std::to_string(firewall % 256) + "." +
         std::to_string(number % 250 + 2) + " DST=198.18." + std::to_string(number / 250 % 256) + "." +
         std::to_string(number % 256) + " PROTO=TCP SPT=" + std::to_string(1024 + number) +
         " DPT=443 MARK=0x100000000 DIR=out WAN=1 LEN=" + std::to_string(40 + firewall) + " ";
}

std::int64_t sumOf(const std::filesystem::path& dayFile, const std::string& expression) {
  if (!std::filesystem::exists(dayFile)) return -1;
  DbConnection day(dayFile);
  DbQuery query(day);
  query.addSqlLine("Select ifnull(" + expression + ", 0) as v from logdbtbl");
  query.open();
  return query.fieldAsInteger("v");
}

long threadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stol(line.substr(8));
  }
  return 0;
}

TEST(Pipeline, AFewHundredFirewallsForThreeMinutesAreMergedExactlyOnceWithBoundedThreads) {
  testing::TempDir dir;
  const auto logRoot = dir / "log";
  std::filesystem::create_directories(dir / "program");
  {
    std::ofstream list(dir / "program" / "Clientip.dat");
    for (int f = 0; f < kFirewalls; ++f) {
      list << firewallAddress(f) << "\r\n";
      std::filesystem::create_directories(logRoot / firewallAddress(f));
    }
  }
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  const std::uint16_t port = testing::freeUdpPort();
  TEasyReg settings = systemSettingsKey();
  settings.WriteValue("logpath", logRoot.string());
  settings.WriteValue("apppath", (dir / "program").string());
  settings.WriteValue("udpport", std::to_string(port));
  unsetenv("QV_REGISTRY_ROOT");

  const std::map<std::string, std::string> environment{
      {"QV_REGISTRY_ROOT", (dir / "registry").string()},
      {"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
      {"FAKETIME", "@2004-06-30 14:05:50 x6"},
      {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  ChildProcess collector(QV_LOGCOLLECTOR_PATH, {}, environment, (dir / "collector.journal").string());
  ChildProcess merger(QV_LOGMERGER_PATH, {}, environment, (dir / "merger.journal").string());
  ASSERT_TRUE(eventually([&] { return testing::udpPortTaken(port); }));

  std::vector<int> sockets;
  for (int f = 0; f < kFirewalls; ++f) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, firewallAddress(f).c_str(), &from.sin_addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << firewallAddress(f);
    sockets.push_back(fd);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);

  // Two lines a real second from each firewall for 30 real seconds: three
  // minutes and more on the services' clocks, across three minute ends.
  constexpr int kRounds = 60;
  long mostMergerThreads = 0;
  const auto began = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (int f = 0; f < kFirewalls; ++f) {
      const std::string line = lineOf(f, round);
      ASSERT_EQ(sendto(sockets[static_cast<std::size_t>(f)], line.data(), line.size(), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof to),
                static_cast<ssize_t>(line.size()));
    }
    mostMergerThreads = std::max(mostMergerThreads, threadsOf(merger.pid()));
    std::this_thread::sleep_until(began + (round + 1) * 500ms);
  }
  for (const int fd : sockets) close(fd);

  // The last minute merges two minutes after its end, at the next tick.
  const auto minuteFilesLeft = [&] {
    int left = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logRoot)) {
      left += entry.path().extension() == ".ldt" || entry.path().extension() == ".bad";
    }
    return left;
  };
  EXPECT_TRUE(eventually(
      [&] {
        mostMergerThreads = std::max(mostMergerThreads, threadsOf(merger.pid()));
        return minuteFilesLeft() == 0;
      },
      90s))
      << minuteFilesLeft() << " minute files left";
  merger.signal(SIGTERM);
  EXPECT_EQ(merger.waitForExit(30s), 0);
  collector.signal(SIGTERM);
  EXPECT_EQ(collector.waitForExit(30s), 0);

  int exact = 0;
  for (int f = 0; f < kFirewalls; ++f) {
    const auto dayFile = logRoot / firewallAddress(f) / "20040630.xxx";
    const std::int64_t rows = sumOf(dayFile, "sum(mtimes)");
    exact += rows == kRounds;
    EXPECT_EQ(rows, kRounds) << firewallAddress(f);
    EXPECT_EQ(sumOf(dayFile, "sum(mlen)"), static_cast<std::int64_t>(kRounds) * (40 + f)) << firewallAddress(f);
  }
  EXPECT_EQ(exact, kFirewalls);
  // The service host, the timer, the sums builder and a few merge workers: never a thread per client.
  EXPECT_LE(mostMergerThreads, 4 + MergeJobs::defaultWorkers());
  EXPECT_GE(mostMergerThreads, 2);
  std::ifstream journal(dir / "collector.journal");
  const std::string collectorJournal((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  EXPECT_EQ(collectorJournal.find("dropped"), std::string::npos) << collectorJournal;
}

}  // namespace
}  // namespace qv
