// Lays out what the period pages and the overview read, around today's date
// ($QV_REGISTRY_ROOT must name DIR/registry):
//   DIR/program/Clientip.dat   clients 127.0.0.1, 127.0.0.2 and 127.0.0.3
//   127.0.0.1  day files of the day before yesterday (with report sums),
//              yesterday (rows only) and today (with report sums): each day
//              downloads to 192.168.2.1 .. .150 from 10.0.0.1 on TCP port 80,
//              WAN 1, 10 times the last number plus the day's place (1, 2, 3)
//              each; today also an upload from .5 (WAN 2, 900). A minute file
//              written now: its newest line was stored a moment ago.
//              dnsname.xxx: 192.168.2.7 printer-seven.
//   127.0.0.2  today's day file, 42 bytes to 192.168.3.1, whose newest merged
//              minute is an hour old (silent beyond 15 minutes)
//   127.0.0.3  no day file at all
// There is no day totals store: the overview reads every day file, as after
// an upgrade. `period_fixture DIR --fill-day-totals` then fills the store in
// as the merger does for the days from before it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "day_totals_keeper.h"
#include "db/connection.h"
#include "local_time.h"
#include "log_files.h"
#include "log_root.h"
#include "report_sums_build.h"
#include "report_sums_builder.h"
#include "settings/easy_reg.h"

namespace {

using qv::SystemClock;

void insertRow(qv::DbConnection& day, const std::string& srcip, const std::string& dstip, const std::string& dir,
               const std::string& wan, long long mlen) {
  day.execute("Insert into logdbtbl Values('10','00','ACCEPT','" + srcip + "','" + dstip + "','TCP','80','40000','" +
              dir + "','" + wan + "'," + std::to_string(mlen) + ",1)");
}

std::string stampOf(SystemClock::time_point moment, bool minute) {
  const qv::LocalDateTime local = qv::toLocalDateTime(moment);
  return minute ? qv::minuteStamp(local) : qv::dateStamp(local);
}

}  // namespace

int main(int argc, char** argv) {
  const bool fillDayTotals = argc == 3 && std::string(argv[2]) == "--fill-day-totals";
  if (argc != 2 && !fillDayTotals) {
    std::cerr << "usage: period_fixture DIR [--fill-day-totals]\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    const auto program = dir / "program";
    const qv::LogRoot root((dir / "log").string());
    if (fillDayTotals) {
      const std::vector<std::filesystem::path> dayFiles = qv::dayFilesNewestFirst(
          {root.clientDirectory("127.0.0.1").path(), root.clientDirectory("127.0.0.2").path()});
      qv::fillMissingDayTotals(dayFiles, [] { return false; }, [](const std::string& problem) {
        throw std::runtime_error(problem);
      });
      return 0;
    }
    std::filesystem::create_directories(program);
    for (const char* client : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
      std::filesystem::create_directories(root.clientDirectory(client).path());
    }
    std::ofstream(program / "Clientip.dat", std::ios::binary) << "127.0.0.1\r\n127.0.0.2\r\n127.0.0.3\r\n";

    const auto now = SystemClock::now();
    const qv::ClientDirectory first = root.clientDirectory("127.0.0.1");
    for (int place = 1; place <= 3; ++place) {
      const auto date = now - std::chrono::hours(24) * (3 - place);
      qv::DbConnection day;
      qv::CreateLogDatabase(first.dayFile(stampOf(date, false)), qv::LogFileKind::Day, day);
      qv::DbTransaction transaction(day);
      for (int i = 1; i <= 150; ++i) insertRow(day, "10.0.0.1", "192.168.2." + std::to_string(i), "in", "1", 10 * i + place);
      if (place == 3) insertRow(day, "192.168.2.5", "10.0.0.9", "out", "2", 900);
      transaction.commit();
      if (place != 2) qv::buildReportSums(day);
    }
    qv::createDatabaseFile(first.minuteFile(stampOf(now, true)));
    qv::createDatabaseFile(first.hostNameDatabase());
    qv::DbConnection names(first.hostNameDatabase());
    names.execute("Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))");
    names.execute("Insert into dnsdbtbl Values('192.168.2.7', 'printer-seven')");

    const qv::ClientDirectory second = root.clientDirectory("127.0.0.2");
    qv::DbConnection quiet;
    qv::CreateLogDatabase(second.dayFile(stampOf(now, false)), qv::LogFileKind::Day, quiet);
    insertRow(quiet, "10.0.0.1", "192.168.3.1", "in", "1", 42);
    quiet.execute("Create TABLE mergedminutes (ticket text PRIMARY KEY, minutefile text)");
    // An hour ago, or today's first minute when the day is younger than that.
    const auto hourAgo = std::max(now - std::chrono::hours(1),
                                  qv::fromLocalDateTime({qv::toLocalDateTime(now).year, qv::toLocalDateTime(now).month,
                                                         qv::toLocalDateTime(now).day, 0, 0, 0}));
    quiet.execute("Insert into mergedminutes Values('t1', '" + stampOf(hourAgo, true) + ".ldt')");

    qv::TEasyReg settings = qv::systemSettingsKey();
    settings.WriteValue("logpath", (dir / "log").string());
    settings.WriteValue("apppath", program.string() + "/");
  } catch (const std::exception& error) {
    std::cerr << "period_fixture: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
