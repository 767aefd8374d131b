// reportweb on a day file of about 2,000,000 rows (without report sums, so
// every report reads the rows): each report page's Ok through HTTP (a real
// server in this process, a real session), against the same statement run
// alone through the database layer in the same run; then 20 concurrent
// sessions doing WAN Oks for 30 seconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "db/query.h"
#include "report_statements.h"
#include "server_controller.h"
#include "settings/easy_reg.h"
#include "support/http_client.h"
#include "statement_timing.h"
#include "timing.h"
#include "traffic_files.h"

namespace {

using qv::bench::Clock;
using qv::bench::best;
using qv::bench::median;
using qv::bench::millisecondsSince;
constexpr int kPort = 18159;
constexpr int kRepeats = 10;


// One browser session of the benchmark.
class Session {
 public:
  // Twenty scans of a large day file share two cores: answers take seconds.
  Session() : session_(kPort) {}
  // Submits the page's fields with an event; returns whether the page came back.
  // The selection 29 June 2004, download, link 1 (list positions as a browser
  // sends them), and the page's own fields.
  bool submit(const std::string& event, const std::string& pageFields = "") {
    const auto response = session_.post("event=" + event +
                                        "&adClinetip=0&adYear=2004&adMonth=5&adDay=28&adDir=0&adWan=1" + pageFields);
    return response && response->status == 200 && response->body.find("IWDBGrid") != std::string::npos;
  }
  bool open(const std::string& menuItem) {
    const auto response = session_.post("event=menu%3A" + menuItem);
    return response && response->status == 200;
  }

 private:
  qv::testing::BrowserSession session_;
};

using Parameters = qv::bench::StatementParameters;

// The first row's text of a field of a statement's result.
std::string firstOf(const std::filesystem::path& dayFile, const std::vector<std::string>& lines, const char* field) {
  qv::DbConnection connection(dayFile);
  qv::DbQuery query(connection);
  query.setSql(lines);
  query.open();
  std::string text = query.fieldAsText(field);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

struct Report {
  const char* name;
  const char* menuItem;
  const char* okEvent;
  std::string pageFields;
  std::vector<std::string> lines;
  Parameters parameters;
};


}  // namespace

int main() {
  char pattern[] = "/tmp/qvbench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  const auto client = dir / "log" / "127.0.0.1";
  std::filesystem::create_directories(client);
  std::filesystem::create_directories(dir / "program");
  std::ofstream(dir / "program" / "Clientip.dat") << "127.0.0.1\r\n";
  qv::TEasyReg settings = qv::systemSettingsKey();
  settings.WriteValue("logpath", (dir / "log").string());
  settings.WriteValue("apppath", (dir / "program").string() + "/");
  qv::createDatabaseFile(client / "dnsname.xxx");
  qv::DbConnection(client / "dnsname.xxx").execute("Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))");

  qv::bench::writeMinuteFile(dir / "minute.ldt", 100'000, 15'000);
  const auto dayFile = client / "20040629.xxx";
  const std::size_t rows = qv::bench::writeDayFile(dayFile, dir / "minute.ldt", 2'000'000);
  std::printf("day file: %zu rows\n", rows);

  qv::WebSettings web;
  web.port = kPort;
  qv::TIWServerController server(web);
  server.start();

  // The busiest local address and service of the day, as a drill-down would ask.
  const qv::Direction download = qv::Direction::Download;
  const std::string local = firstOf(dayFile, qv::userRanking(download).overRows, "dstip");
  const std::string proto = firstOf(dayFile, qv::portRanking(download).overRows, "proto");
  const std::string port = firstOf(dayFile, qv::portRanking(download).overRows, "spt");
  const int protoPosition = proto == "UDP" ? 1 : proto == "ICMP" ? 2 : 0;
  const std::string address = "&adip=" + local;
  const std::string service = "&adProto=" + std::to_string(protoPosition) + "&adPort=" + port;
  const Parameters byAddress{{"adip", local}}, byService{{"proto", proto}, {"port", port}};
  const std::vector<Report> reports = {
      {"WAN ranking", "SimpleInputForm1", "IWOKbtn", "", qv::wanRanking(download).overRows, {}},
      {"WAN hourly", "WAN1", "IWOKbtn", "", qv::wanHourly(download).overRows, {{"wan", "1"}}},
      {"user ranking", "N3", "IWButton1", "", qv::userRanking(download).overRows, {}},
      {"user remote addresses", "PORT2", "IWOKbtn", address, qv::userRemoteAddresses(download).overRows, byAddress},
      {"user ports", "Port3", "IWOKbtn", address, qv::userPorts(download).overRows, byAddress},
      {"user hourly", "N4", "IWOKbtn", address, qv::userHourly(download).overRows, {{"ip", local}}},
      {"port ranking", "Port4", "IWButton1", "", qv::portRanking(download).overRows, {}},
      {"port remote addresses", "PortIP1", "IWOKbtn", service, qv::portRemoteAddresses(download).overRows, byService},
      {"port local addresses", "Port5", "IWOKbtn", service, qv::portLocalAddresses(download).overRows, byService},
      {"port hourly", "Port6", "IWOKbtn", service, qv::portHourly(download).overRows, byService},
  };
  std::printf("local address %s, service %s %s\n", local.c_str(), proto.c_str(), port.c_str());
  for (const Report& report : reports) {
    Session session;
    session.open(report.menuItem);
    std::vector<double> http, alone;
    for (int i = 0; i < kRepeats; ++i) {
      alone.push_back(qv::bench::timeStatement(dayFile, report.lines, report.parameters));
      const auto start = Clock::now();
      if (!session.submit(report.okEvent, report.pageFields)) std::printf("%s Ok failed\n", report.name);
      http.push_back(millisecondsSince(start));
    }
    std::printf("%-22s Ok: HTTP median %7.1f ms (best %7.1f), statement alone median %7.1f ms (best %7.1f): %.2fx\n",
                report.name, median(http), best(http), median(alone), best(alone), median(http) / median(alone));
  }

  // 20 sessions at once for 30 s, each alternating ranking and hourly Oks.
  constexpr int kSessions = 20;
  constexpr auto kLoad = std::chrono::seconds(30);
  std::atomic<int> done{0}, failed{0};
  std::atomic<long> slowestMs{0};
  std::mutex latenciesMutex;
  std::vector<double> latencies;
  std::vector<std::thread> threads;
  const auto end = Clock::now() + kLoad;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&, s] {
      try {
        Session session;
        session.open(s % 2 ? "SimpleInputForm1" : "WAN1");
        for (int n = 0; n < 10'000 && Clock::now() < end; ++n) {
          const auto start = Clock::now();
          const bool ok = session.submit("IWOKbtn");
          const double elapsed = millisecondsSince(start);
          const long ms = static_cast<long>(elapsed);
          {
            std::lock_guard lock(latenciesMutex);
            latencies.push_back(elapsed);
          }
          for (long seen = slowestMs; ms > seen && !slowestMs.compare_exchange_weak(seen, ms);) {
          }
          (ok ? done : failed)++;
        }
      } catch (const std::exception&) {
        failed++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::sort(latencies.begin(), latencies.end());
  const double p95 = latencies.empty() ? 0 : latencies[latencies.size() * 95 / 100];
  std::printf("20 sessions for 30 s: %d Oks (%.1f per second), %d failed, median %.0f ms, p95 %.0f ms, slowest %ld ms\n",
              done.load(), done.load() / 30.0, failed.load(), latencies.empty() ? 0 : median(latencies), p95,
              slowestMs.load());
  server.stop();
  std::filesystem::remove_all(dir);
  return failed.load() == 0 ? 0 : 1;
}
