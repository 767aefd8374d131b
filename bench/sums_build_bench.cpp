// A busy day file from before report sums were kept (about 5,000,000 rows,
// no sums): the WAN and user ranking Oks through HTTP over its rows; what the
// given earlier logmerger does with it (it builds the sums inside the first
// minute it merges into the day, while that client's merges wait); what
// `logmerger --build-sums` of this build does with a copy while a minute is
// merged into the same day every second; then the same Oks over the sums
// each built.
//
//   sums_build_bench BASELINE_LOGMERGER [ROWS_PER_MINUTE]   (3500: 5,040,000 rows)
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "db/statement.h"
#include "minute_merge.h"
#include "report_sums_build.h"
#include "server_controller.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "timing.h"
#include "traffic_files.h"

namespace {

using qv::bench::Clock;
using qv::bench::median;
using qv::bench::millisecondsSince;
constexpr int kPort = 18160;
constexpr int kRepeats = 5;
const char* const kClients[] = {"10.0.0.1", "10.0.0.2"};  // built by the old merger, by the new command

struct Ranking {
  const char* name;
  const char* menuItem;
  const char* okEvent;
};
const Ranking kRankings[] = {{"WAN ranking", "SimpleInputForm1", "IWOKbtn"}, {"user ranking", "N3", "IWButton1"}};

// Median of Oks of a ranking page on one client's 29 June 2004, through HTTP.
double okMilliseconds(const Ranking& ranking, int client) {
  qv::testing::BrowserSession session(kPort);
  session.post(std::string("event=menu%3A") + ranking.menuItem);
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    const auto reply = session.post(std::string("event=") + ranking.okEvent + "&adClinetip=" + std::to_string(client) +
                                    "&adYear=2004&adMonth=5&adDay=28&adDir=0&adWan=1");
    if (!reply || reply->body.find("IWDBGrid") == std::string::npos) std::printf("%s Ok failed\n", ranking.name);
    times.push_back(millisecondsSince(start));
  }
  return median(times);
}

// Whether each sum table adds up to the accepted rows it stands for.
bool sumsAddUp(const std::filesystem::path& dayFile) {
  qv::DbConnection day(dayFile);
  const auto total = [&](const std::string& statement) {
    const qv::PreparedStatement query = qv::prepareSingleStatement(day.handle(), statement);
    return sqlite3_step(query.get()) == SQLITE_ROW ? sqlite3_column_int64(query.get(), 0) : -1;
  };
  const std::int64_t rows = total("Select sum(mlen) from logdbtbl where handle = 'ACCEPT' and dir in ('in', 'out')");
  for (const char* table : {"sumwan", "sumlocal", "sumport", "sumlocalremote", "sumlocalport", "sumportremote",
                            "sumportlocal"}) {
    if (total(std::string("Select sum(mlen) from ") + table) != rows) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sums_build_bench BASELINE_LOGMERGER [ROWS_PER_MINUTE]\n");
    return 2;
  }
  const std::string baseline = argv[1];
  const std::size_t rowsPerMinute = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3500;
  const std::filesystem::path logmerger = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
                                          "merger" / "logmerger";
  std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path dir = pattern;
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  std::filesystem::create_directories(dir / "program");
  std::filesystem::create_directories(dir / "work");
  std::ofstream(dir / "program" / "Clientip.dat") << kClients[0] << "\r\n" << kClients[1] << "\r\n";
  qv::TEasyReg settings = qv::systemSettingsKey();
  settings.WriteValue("logpath", (dir / "log").string());
  settings.WriteValue("apppath", (dir / "program").string() + "/");
  std::vector<std::filesystem::path> dayFiles;
  for (const char* client : kClients) {
    std::filesystem::create_directories(dir / "log" / client);
    qv::createDatabaseFile(dir / "log" / client / "dnsname.xxx");
    qv::DbConnection(dir / "log" / client / "dnsname.xxx")
        .execute("Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))");
    dayFiles.push_back(dir / "log" / client / "20040629.xxx");
  }

  auto start = Clock::now();
  const std::size_t rows = qv::bench::writeBusyDayRows(dayFiles[0], rowsPerMinute);
  std::filesystem::copy_file(dayFiles[0], dayFiles[1]);
  std::printf("day file: %zu rows without report sums, written in %.0f s\n", rows, millisecondsSince(start) / 1000);

  qv::WebSettings web;
  web.port = kPort;
  qv::TIWServerController server(web);
  server.start();
  for (const Ranking& ranking : kRankings) {
    std::printf("%-12s Ok over the rows: %7.0f ms\n", ranking.name, okMilliseconds(ranking, 0));
  }

  // The earlier merger: one minute due at its first tick (its clock sixty
  // times faster, so the tick comes after a second).
  const auto oldMinute = dir / "log" / kClients[0] / "200406291403.ldt";
  qv::bench::writeMinuteFile(oldMinute, 100, 50);
  start = Clock::now();
  {
    qv::testing::ChildProcess merger(baseline, {},
                                     {{"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
                                      {"FAKETIME", "@2004-06-29 14:05:50 x60"}},
                                     (dir / "old-merger.log").string());
    while (std::filesystem::exists(oldMinute) && millisecondsSince(start) < 3600e3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    merger.signal(SIGTERM);
    merger.waitForExit(std::chrono::seconds(60));
  }
  const double oldSeconds = millisecondsSince(start) / 1000;
  std::printf("old merger: its first minute into the day built the sums in that minute's merge: %.1f s "
              "(until then that client's merges waited)\n",
              oldSeconds);

  // This build's command, while a minute is merged into the same day every second.
  std::atomic<bool> building{true};
  std::vector<double> merges;
  std::thread merging([&] {
    qv::DbConnection day(dayFiles[1]);
    for (int minute = 0; building; ++minute) {
      char name[32];
      std::snprintf(name, sizeof name, "2004062915%02d.ldt", minute % 60);
      const auto minuteFile = dir / "work" / name;
      qv::bench::writeMinuteFile(minuteFile, 100, 50);
      const auto merged = Clock::now();
      qv::mergeMinuteFile(minuteFile, day);
      merges.push_back(millisecondsSince(merged));
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  start = Clock::now();
  {
    qv::testing::ChildProcess command(logmerger.string(), {"--build-sums", (dir / "log" / kClients[1]).string()}, {},
                                      (dir / "new-command.log").string());
    command.waitForExit(std::chrono::hours(1));
  }
  const double newSeconds = millisecondsSince(start) / 1000;
  building = false;
  merging.join();
  std::sort(merges.begin(), merges.end());
  std::printf("logmerger --build-sums: %.1f s = %.2fx the old merger's time; %zu minutes merged into the same day "
              "meanwhile: median %.0f ms, longest %.0f ms\n",
              newSeconds, newSeconds / oldSeconds, merges.size(), median(merges), merges.empty() ? 0 : merges.back());
  for (std::size_t c = 0; c < dayFiles.size(); ++c) {
    std::printf("sums of %s add up to its rows: %s\n", kClients[c], sumsAddUp(dayFiles[c]) ? "yes" : "NO");
  }
  for (const Ranking& ranking : kRankings) {
    std::printf("%-12s Ok over the sums: built by the old merger %5.1f ms, by the new command %5.1f ms\n", ranking.name,
                okMilliseconds(ranking, 0), okMilliseconds(ranking, 1));
  }
  server.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
