// reportweb on a day file of about 2,000,000 rows: a WAN ranking Ok and an
// hourly Ok through HTTP (a real server in this process, a real session),
// against the same statements run alone through the database layer in the
// same run; then 20 concurrent sessions doing Oks for 30 seconds.
#include <httplib.h>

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
#include "traffic_files.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0";
constexpr int kPort = 18159;
constexpr int kRepeats = 10;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One browser session of the benchmark.
class Session {
 public:
  Session() : client_("127.0.0.1", kPort) {
    client_.set_default_headers({{"User-Agent", kAgent}});
    // Twenty scans of a large day file share two cores: answers take seconds.
    client_.set_read_timeout(std::chrono::seconds(120));
    const auto start = client_.Get("/");
    if (!start || start->status != 303) throw std::runtime_error("no session");
    path_ = start->get_header_value("Location");
  }
  // Submits the page's fields with an event; returns whether the page came back.
  // The selection 29 June 2004, download, link 1 (list positions as a browser sends them).
  bool submit(const std::string& event) {
    httplib::Params fields{{"event", event}, {"adClinetip", "0"}, {"adYear", "2004"}, {"adMonth", "5"},
                           {"adDay", "28"},  {"adDir", "0"},      {"adWan", "1"}};
    const auto response = client_.Post(path_.c_str(), fields);
    return response && response->status == 200 && response->body.find("IWDBGrid") != std::string::npos;
  }
  bool open(const std::string& menuItem) {
    const auto response = client_.Post(path_.c_str(), httplib::Params{{"event", "menu:" + menuItem}});
    return response && response->status == 200;
  }

 private:
  httplib::Client client_;
  std::string path_;
};

double statementAlone(const std::filesystem::path& dayFile, const std::vector<std::string>& lines, bool bindWan) {
  const auto start = Clock::now();
  qv::DbConnection connection(dayFile);
  qv::DbQuery query(connection);
  for (const auto& line : lines) query.addSqlLine(line);
  if (bindWan) query.setParameter("wan", std::string("1"));
  query.open();
  for (query.first(); !query.eof(); query.next()) query.fieldAsFloat("inflow");
  return millisecondsSince(start);
}

double best(std::vector<double> times) { return *std::min_element(times.begin(), times.end()); }
double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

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

  qv::bench::writeMinuteFile(dir / "minute.ldt", 100'000, 15'000);
  const auto dayFile = client / "20040629.xxx";
  const std::size_t rows = qv::bench::writeDayFile(dayFile, dir / "minute.ldt", 2'000'000);
  std::printf("day file: %zu rows\n", rows);

  qv::WebSettings web;
  web.port = kPort;
  qv::TIWServerController server(web);
  server.start();

  std::vector<double> rankingHttp, hourlyHttp, rankingAlone, hourlyAlone;
  {
    Session ranking, hourly;
    ranking.open("SimpleInputForm1");
    hourly.open("WAN1");
    for (int i = 0; i < kRepeats; ++i) {
      rankingAlone.push_back(statementAlone(dayFile, qv::wanRanking(qv::Direction::Download).overRows, false));
      auto start = Clock::now();
      if (!ranking.submit("IWOKbtn")) std::printf("ranking Ok failed\n");
      rankingHttp.push_back(millisecondsSince(start));
      hourlyAlone.push_back(statementAlone(dayFile, qv::wanHourly(qv::Direction::Download).overRows, true));
      start = Clock::now();
      if (!hourly.submit("IWOKbtn")) std::printf("hourly Ok failed\n");
      hourlyHttp.push_back(millisecondsSince(start));
    }
  }
  std::printf("WAN ranking Ok: HTTP median %.1f ms (best %.1f), statement alone median %.1f ms (best %.1f): %.2fx\n",
              median(rankingHttp), best(rankingHttp), median(rankingAlone), best(rankingAlone),
              median(rankingHttp) / median(rankingAlone));
  std::printf("WAN hourly Ok:  HTTP median %.1f ms (best %.1f), statement alone median %.1f ms (best %.1f): %.2fx\n",
              median(hourlyHttp), best(hourlyHttp), median(hourlyAlone), best(hourlyAlone),
              median(hourlyHttp) / median(hourlyAlone));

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
