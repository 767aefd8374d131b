// reportweb under hostile load, two server programs side by side in one run:
// the candidate (this build) and a baseline (argument 1, e.g. an older build).
// Each scenario runs on the baseline, then on the candidate:
//   1. 200 connections trickling a header byte per second, while a normal
//      session views its page and presses Ok on a small day file;
//   2. 2,000 idle keep-alive connections, the same normal session;
//   3. 20 sessions doing Oks on a day file of about 2,000,000 rows for 30 s;
//   4. 10,000 new sessions: the server's memory afterwards.
// Only loopback traffic; every loop is bounded in count and time.
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "timing.h"
#include "traffic_files.h"

namespace {

using qv::bench::Clock;
using qv::bench::median;
using qv::bench::millisecondsSince;
using qv::testing::BrowserSession;
using qv::testing::HttpConnection;

constexpr auto kRequestTimeout = std::chrono::seconds(10);
// Ok on the WAN ranking of 29 June 2004, download; client 0 has the large day file, client 1 a small one.
std::string okForm(int client) {
  return "event=IWOKbtn&adClinetip=" + std::to_string(client) + "&adYear=2004&adMonth=5&adDay=28&adDir=0";
}


struct Latencies {
  std::mutex mutex;
  std::vector<double> ms;
  int failed = 0;

  void add(bool ok, double elapsed) {
    std::lock_guard lock(mutex);
    if (ok) {
      ms.push_back(elapsed);
    } else {
      ++failed;
    }
  }
  double at(double fraction) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(ms.size())))];
  }
  void print(const char* what) {
    std::printf("    %-26s %4zu answered, %3d without answer in %lld s; median %7.1f ms, p95 %7.1f ms, p99 %7.1f ms\n",
                what, ms.size(), failed, static_cast<long long>(kRequestTimeout.count()), at(0.5), at(0.95),
                at(0.99));
  }
};

long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// One server program on its own port, killed at the end.
class Server {
 public:
  Server(const std::string& name, const std::string& program, int port, const std::filesystem::path& registry)
      : name_(name), port_(port),
        process_(program, {}, {{"QV_REGISTRY_ROOT", registry.string()}, {"QV_HTTP_PORT", std::to_string(port)}}) {
    const bool listening = qv::testing::eventually(
        [&] {
          try {
            HttpConnection probe(port_);
            return true;
          } catch (const std::exception&) {
            return false;
          }
        },
        std::chrono::seconds(10));
    if (!listening) throw std::runtime_error(name + " does not listen");
  }
  const std::string& name() const { return name_; }
  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }

 private:
  std::string name_;
  int port_;
  qv::testing::ChildProcess process_;
};

// A normal browser for `duration`: view the page, press Ok on the small day
// file; a request without answer within kRequestTimeout counts as failed
// and the browser starts a new session.
void normalBrowser(const Server& server, std::chrono::seconds duration, Latencies& views, Latencies& oks) {
  const auto end = Clock::now() + duration;
  std::unique_ptr<BrowserSession> session;
  for (int i = 0; i < 10'000 && Clock::now() < end; ++i) {
    auto start = Clock::now();
    try {
      if (!session) {
        session = std::make_unique<BrowserSession>(server.port(), "127.0.0.1", kRequestTimeout);
        session->post("event=menu%3ASimpleInputForm1");
      }
      start = Clock::now();
      auto reply = session->view();
      views.add(reply && reply->status == 200, millisecondsSince(start));
      if (!reply) throw std::runtime_error("no answer");
      start = Clock::now();
      reply = session->post(okForm(1));
      oks.add(reply && reply->status == 200 && reply->body.find("IWDBGrid") != std::string::npos,
              millisecondsSince(start));
      if (!reply) throw std::runtime_error("no answer");
    } catch (const std::exception&) {
      if (!session) views.add(false, millisecondsSince(start));
      session.reset();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Opens `count` connections from loopback addresses 127.0.<net>.1.. (50 per address).
std::vector<std::unique_ptr<HttpConnection>> connections(const Server& server, int count, int net) {
  std::vector<std::unique_ptr<HttpConnection>> opened;
  for (int i = 0; i < count; ++i) {
    try {
      opened.push_back(std::make_unique<HttpConnection>(
          server.port(), "127.0." + std::to_string(net) + "." + std::to_string(i / 50 + 1), std::chrono::seconds(1)));
    } catch (const std::exception&) {
      break;
    }
  }
  return opened;
}

void slowConnections(const Server& server) {
  auto slow = connections(server, 200, 3);
  for (auto& connection : slow) connection->write("GET / HTTP/1.1\r\n");
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int second = 0; second < 60 && !done; ++second) {
      for (auto& connection : slow) connection->write("X");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Latencies views, oks;
  normalBrowser(server, std::chrono::seconds(20), views, oks);
  done = true;
  trickle.join();
  std::printf("  %s: %zu slow connections\n", server.name().c_str(), slow.size());
  views.print("page view");
  oks.print("Ok (small day file)");
}

void idleConnections(const Server& server) {
  auto idle = connections(server, 2000, 4);
  int answered = 0;
  for (auto& connection : idle) {
    connection->write(std::string("GET /assets/logo.jpg HTTP/1.1\r\nHost: x\r\nUser-Agent: ") +
                      HttpConnection::kBrowser + "\r\n\r\n");
  }
  // Answers are read for at most 20 s in all: a server that takes the
  // connections one by one does not hold the benchmark for long.
  const auto readUntil = Clock::now() + std::chrono::seconds(20);
  for (auto& connection : idle) {
    if (Clock::now() < readUntil && connection->read()) ++answered;
  }
  Latencies views, oks;
  normalBrowser(server, std::chrono::seconds(20), views, oks);
  std::printf("  %s: %zu idle keep-alive connections (%d answered their first request)\n", server.name().c_str(),
              idle.size(), answered);
  views.print("page view");
  oks.print("Ok (small day file)");
}

void concurrentOks(const Server& server) {
  constexpr int kSessions = 20;
  constexpr auto kLoad = std::chrono::seconds(30);
  Latencies oks;
  std::vector<std::thread> threads;
  const auto end = Clock::now() + kLoad;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&, s] {
      try {
        // Twenty scans of a large day file share two cores: answers take seconds.
        BrowserSession session(server.port(), "127.0.5." + std::to_string(s + 1), std::chrono::seconds(120));
        session.post(s % 2 ? "event=menu%3ASimpleInputForm1" : "event=menu%3AWAN1");
        for (int n = 0; n < 10'000 && Clock::now() < end; ++n) {
          const auto start = Clock::now();
          const auto reply = session.post(okForm(0) + "&adWan=1");
          oks.add(reply && reply->status == 200 && reply->body.find("IWDBGrid") != std::string::npos,
                  millisecondsSince(start));
        }
      } catch (const std::exception&) {
        oks.add(false, 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::printf("  %s: %.1f Oks/s, %d failed, median %.0f ms, p95 %.0f ms; server memory %ld MiB\n",
              server.name().c_str(), static_cast<double>(oks.ms.size()) / 30.0, oks.failed, oks.at(0.5), oks.at(0.95),
              residentKib(server.pid()) / 1024);
}

void manySessions(const Server& server) {
  const long before = residentKib(server.pid());
  int created = 0, refused = 0;
  const auto start = Clock::now();
  for (int address = 0; address < 200; ++address) {
    HttpConnection connection(server.port(), "127.0.6." + std::to_string(address + 1), kRequestTimeout);
    for (int i = 0; i < 50; ++i) {
      const auto reply = connection.request("GET", "/");
      if (!reply) break;
      (reply->status == 303 ? created : refused)++;
    }
  }
  std::printf("  %s: 10,000 new sessions in %.1f s: %d created, %d refused; memory %ld -> %ld MiB\n",
              server.name().c_str(), millisecondsSince(start) / 1000, created, refused, before / 1024,
              residentKib(server.pid()) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: report_load_bench BASELINE_REPORTWEB CANDIDATE_REPORTWEB\n");
    return 2;
  }
  // Both servers and this client need thousands of descriptors.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  std::printf("open-file limit %llu\n", static_cast<unsigned long long>(limit.rlim_cur));

  char pattern[] = "/tmp/qvbench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  std::filesystem::create_directories(dir / "program");
  std::ofstream(dir / "program" / "Clientip.dat") << "127.0.0.1\r\n127.0.0.2\r\n";
  qv::TEasyReg settings = qv::systemSettingsKey();
  settings.WriteValue("logpath", (dir / "log").string());
  settings.WriteValue("apppath", (dir / "program").string() + "/");
  for (const char* client : {"127.0.0.1", "127.0.0.2"}) std::filesystem::create_directories(dir / "log" / client);
  qv::bench::writeMinuteFile(dir / "minute.ldt", 100'000, 15'000);
  std::printf("large day file: %zu rows\n",
              qv::bench::writeDayFile(dir / "log/127.0.0.1/20040629.xxx", dir / "minute.ldt", 2'000'000));
  qv::bench::writeMinuteFile(dir / "small.ldt", 1'000, 200);
  std::printf("small day file: %zu rows\n",
              qv::bench::writeDayFile(dir / "log/127.0.0.2/20040629.xxx", dir / "small.ldt", 1'000));

  {
    const Server baseline("baseline", argv[1], 18161, dir / "registry");
    const Server candidate("candidate", argv[2], 18162, dir / "registry");
    std::printf("1. 200 slow connections (a header byte per second) and one normal session for 20 s\n");
    for (const Server* server : {&baseline, &candidate}) slowConnections(*server);
  }
  {
    // Fresh servers: the baseline may still be busy with the slow connections.
    const Server baseline("baseline", argv[1], 18163, dir / "registry");
    const Server candidate("candidate", argv[2], 18164, dir / "registry");
    std::printf("2. 2,000 idle keep-alive connections and one normal session for 20 s\n");
    for (const Server* server : {&baseline, &candidate}) idleConnections(*server);
  }
  {
    const Server baseline("baseline", argv[1], 18165, dir / "registry");
    const Server candidate("candidate", argv[2], 18166, dir / "registry");
    std::printf("3. 20 sessions doing Oks on the large day file for 30 s\n");
    for (const Server* server : {&baseline, &candidate}) concurrentOks(*server);
    std::printf("4. 10,000 new sessions (50 from each of 200 addresses)\n");
    for (const Server* server : {&baseline, &candidate}) manySessions(*server);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
