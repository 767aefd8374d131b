// What keeping the day totals costs the merge: the minutes of many clients
// merged as the merge jobs merge them (a turn per client and minute, its day
// file and the store opened and closed in it), with the store keeping a
// write-ahead log (as the merger now does), with the rollback journal it kept
// before (every mark and refresh waiting for the disk), and without the store,
// minute by minute side by side in one run, each in a log root of its own
// (the write-ahead log's held open as the merge service holds it).
//
//   store_merge_bench [--clients 1000] [--minutes 3] [--rows 40] [--dir DIR]
//
// DIR (default: the temporary directory) should be on the disk the log root
// would be on: a file system in memory waits for no disk.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_options.h"
#include "day_totals.h"
#include "day_totals_keeper.h"
#include "db/connection.h"
#include "db_thread.h"
#include "minute_merge.h"
#include "process_usage.h"
#include "timing.h"
#include "traffic_files.h"

namespace {

using qv::bench::Clock;

enum class Store { None, Rollback, WriteAhead };

const char* nameOf(Store store) {
  switch (store) {
    case Store::None: return "without the store";
    case Store::Rollback: return "store, rollback journal (before)";
    case Store::WriteAhead: return "store, write-ahead log (now)";
  }
  return "";
}

std::string padded(int value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

std::string clientName(int client) { return "fw" + padded(client, 5); }

// Minutes from 09:00 on, all within the day.
std::string minuteStamp(int minute) { return "20240101" + padded(9 + minute / 60, 2) + padded(minute % 60, 2); }

// A store as the merger kept it before: made as now, then switched back to
// a rollback journal, which every later connection keeps.
void makeRollbackStore(const std::filesystem::path& file) {
  qv::DayTotalsStore::openForWriting(file);
  qv::DbConnection store(file);
  store.execute("PRAGMA journal_mode=DELETE");
}

// One client's turn for one minute file, as a merge job takes it.
void mergeTurn(Store store, const std::filesystem::path& minuteFile, const std::filesystem::path& dayFile) {
  qv::DbConnection day;
  qv::openDayFile(dayFile, day);
  switch (store) {
    case Store::None:
      qv::mergeMinuteFile(minuteFile, day);
      break;
    case Store::WriteAhead: {
      qv::DayTotalsKeeper keeper;
      keeper.merge({minuteFile}, day);
      break;
    }
    case Store::Rollback: {
      // The keeper's steps on a store that keeps its rollback journal.
      qv::DayTotalsStore totals(qv::dayTotalsFileOf(dayFile));
      const qv::DayFileKey key = *qv::keyOfDayFile(dayFile);
      totals.markDirty(key);
      qv::mergeMinuteFile(minuteFile, day);
      totals.refresh(key, day);
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 1000, minutes = 3;
  std::size_t rows = 40;
  std::filesystem::path parent = std::filesystem::temp_directory_path();
  qv::bench::readOptions(argc, argv, [&](const std::string& name, const char* value) {
    if (name == "--clients") clients = std::atoi(value);
    else if (name == "--minutes") minutes = std::atoi(value);
    else if (name == "--rows") rows = static_cast<std::size_t>(std::atol(value));
    else if (name == "--dir") parent = value;
    else return false;
    return true;
  });
  std::string pattern = (parent / "qvstorebench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path work = pattern;
  const std::filesystem::path minuteTemplate = work / "minute.template";
  qv::bench::writeMinuteFile(minuteTemplate, rows, rows / 2 + 1);

  const std::vector<Store> stores{Store::None, Store::Rollback, Store::WriteAhead};
  std::map<Store, std::filesystem::path> roots;
  for (const Store store : stores) {
    roots[store] = work / (store == Store::None ? "none" : store == Store::Rollback ? "rollback" : "wal");
    for (int client = 0; client < clients; ++client) std::filesystem::create_directories(roots[store] / clientName(client));
  }
  makeRollbackStore(roots[Store::Rollback] / "daytotals.xxx");
  // The merge service holds its store open from its first tick on.
  qv::DayTotalsStore::openForWriting(roots[Store::WriteAhead] / "daytotals.xxx");
  const qv::LogRoot walRoot(roots[Store::WriteAhead].string());
  qv::HeldDayTotals held;
  held.hold(walRoot);

  std::printf("%d clients x %d minutes (after one untimed minute that makes the day files), %zu rows a minute file, in %s\n",
              clients, minutes, rows, work.c_str());
  std::printf("load average at start: %s\n", qv::bench::loadAverage().c_str());
  std::map<Store, std::vector<double>> times;
  for (int minute = 0; minute <= minutes; ++minute) {
    // Each minute in a different order of the three, so that none always runs first.
    for (std::size_t i = 0; i < stores.size(); ++i) {
      const Store store = stores[(i + static_cast<std::size_t>(minute)) % stores.size()];
      std::vector<std::filesystem::path> minuteFiles;
      for (int client = 0; client < clients; ++client) {
        minuteFiles.push_back(roots[store] / clientName(client) / (minuteStamp(minute) + ".ldt"));
        std::filesystem::copy_file(minuteTemplate, minuteFiles.back());
      }
      ::sync();
      const auto began = Clock::now();
      for (int client = 0; client < clients; ++client) {
        mergeTurn(store, minuteFiles[static_cast<std::size_t>(client)],
                  roots[store] / clientName(client) / "20240101.xxx");
      }
      if (minute > 0) times[store].push_back(qv::bench::millisecondsSince(began));
    }
  }
  std::printf("load average at end:   %s\n", qv::bench::loadAverage().c_str());

  const double baseline = qv::bench::median(times[Store::None]);
  std::printf("%-36s %12s %12s %10s %14s\n", "merge of every client's minute", "median ms", "best ms", "x without",
              "ms per client");
  for (const Store store : stores) {
    const double median = qv::bench::median(times[store]);
    std::printf("%-36s %12.0f %12.0f %10.2f %14.2f\n", nameOf(store), median, qv::bench::best(times[store]),
                median / baseline, median / clients);
  }
  // The three log roots must agree on what was merged.
  for (const Store store : {Store::Rollback, Store::WriteAhead}) {
    qv::DayTotalsStore totals(roots[store] / "daytotals.xxx");
    const auto rowsStored = totals.totalsBetween("20240101", "20240101");
    qv::DbConnection day(roots[Store::None] / clientName(0) / "20240101.xxx");
    if (rowsStored.size() != static_cast<std::size_t>(clients) ||
        rowsStored.at(clientName(0)).at("20240101") != qv::dayTotalsOf(day)) {
      std::fprintf(stderr, "%s: the stored totals differ from the day files\n", nameOf(store));
      return 1;
    }
  }
  held.release(walRoot);
  std::filesystem::remove_all(work);
  return 0;
}
