// The merger alone (no collector): CPU per minute file of logmerger builds
// side by side on the same input. Every client gets one minute file of
// realistic rows per tick (varied addresses and ports, as firewall_sender
// sends them; with "popular" lines the remote addresses spread as in real
// traffic), so each tick merges one minute of every client, as in the
// steady state of a busy log root.
//
//   merger_cpu_bench --build LABEL=BUILD_DIR [--build LABEL=BUILD_DIR ...]
//                    [--clients 1000] [--minutes 2] [--rows 600] [--day-minutes 1]
//                    [--lines varied|popular] [--dir DIR]
//
// The input is made once: per client, DAY-MINUTES warm-up minutes (their
// merges make the day files and are not counted) and MINUTES measured minutes
// of ROWS rows each. The warm-up minutes are all there at the merger's start
// and merge as a backlog does (a few minutes of a client at a time, in
// order), so the measured merges go into a day file as full as one that far
// into the day, its tables grown as they grow in service: the report sums'
// tables grow with the day, and a merge writes every page its rows touch.
// The warm-up's CPU is what catching up with such a backlog costs. All the
// minutes are today's, so DAY-MINUTES + MINUTES must end before the day does.
//
// Each build runs as a process on a copy of the input in a log root of
// its own: the warm-up files are there at its start; each later minute's
// files are put in place once the previous ones are all merged, and the next
// tick takes them. Reported per build: CPU (user + system of the process)
// per measured minute file, wall time of a tick's merges (first file gone to
// last file gone), rows merged (the sum of the day files' mtimes against the
// rows written), and whether every table of every day file holds the same
// rows as in the first build's (the merge bookkeeping of tickets aside), and
// the disk the log root takes after the last measured tick, with the size of
// the write-ahead logs in it.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_options.h"
#include "disk_use.h"
#include "db/connection.h"
#include "db/statement.h"
#include "firewall_lines.h"
#include "line_parser.h"
#include "log_files.h"
#include "log_row_insert.h"
#include "open_file_limit.h"
#include "process_usage.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "timing.h"

namespace {

using qv::bench::Clock;

struct Build {
  std::string label;
  std::filesystem::path directory;
};

struct Options {
  std::vector<Build> builds;
  int clients = 1000;
  int minutes = 2;
  std::size_t rows = 600;
  int dayMinutes = 1;
  qv::bench::RemoteSpread spread = qv::bench::RemoteSpread::Even;
  std::filesystem::path parent = std::filesystem::temp_directory_path();
};

Options parse(int argc, char** argv) {
  Options options;
  qv::bench::readOptions(argc, argv, [&](const std::string& name, const char* value) {
    const std::string text = value;
    if (name == "--build" && text.find('=') != std::string::npos) {
      options.builds.push_back({text.substr(0, text.find('=')), text.substr(text.find('=') + 1)});
    } else if (name == "--clients") options.clients = std::atoi(value);
    else if (name == "--minutes") options.minutes = std::atoi(value);
    else if (name == "--rows") options.rows = static_cast<std::size_t>(std::atol(value));
    else if (name == "--day-minutes") options.dayMinutes = std::atoi(value);
    else if (name == "--dir") options.parent = value;
    else if (name == "--lines") {
      const auto spread = qv::bench::remoteSpreadNamed(value);
      if (!spread) return false;
      options.spread = *spread;
    } else return false;
    return true;
  });
  if (options.builds.empty() || options.clients < 1 || options.minutes < 1 || options.rows < 1 || options.dayMinutes < 1 ||
      options.dayMinutes + options.minutes > 24 * 60) {
    std::fprintf(stderr,
                 "usage: merger_cpu_bench --build LABEL=BUILD_DIR [--build ...] [--clients N] [--minutes M] "
                 "[--rows R] [--day-minutes D] [--lines varied|popular] [--dir DIR]\n");
    std::exit(2);
  }
  return options;
}

std::string clientAddress(int client) {
  return "10." + std::to_string(client / 65536) + "." + std::to_string(client / 256 % 256) + "." +
         std::to_string(client % 256);
}

// Today's date and the minutes from midnight on: every one is long due
// (the bench refuses to run in the day's first minutes), and all go into
// today's day file, which the merger keeps open between turns.
struct Minutes {
  std::string date;
  std::string stamp(int minute) const {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d", minute / 60, minute % 60);
    return date + text;
  }
};

Minutes todaysMinutes(int count) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (local.tm_hour * 60 + local.tm_min < count + 10) {
    std::fprintf(stderr, "too close to midnight: run again in %d minutes\n", count + 10);
    std::exit(2);
  }
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  return {date};
}

// One client's minute file, as the collector writes it, from varied lines.
std::size_t writeMinuteFile(const std::filesystem::path& file, int client, int minute, std::size_t rows,
                            qv::bench::LineRandom& random, qv::bench::RemoteSpread spread) {
  qv::DbConnection connection;
  qv::CreateLogDatabase(file, qv::LogFileKind::Minute, connection);
  qv::DbTransaction transaction(connection);
  qv::LogRowInsert insert(connection);
  char hour[16], minuteText[16];
  std::snprintf(hour, sizeof hour, "%02d", minute / 60);
  std::snprintf(minuteText, sizeof minuteText, "%02d", minute % 60);
  std::size_t written = 0;
  while (written < rows) {
    for (const qv::RowValues& row : qv::BuildRowValues(qv::bench::variedFirewallLine(client, random, spread), hour, minuteText)) {
      insert.insert(row);
      ++written;
    }
  }
  transaction.commit();
  return written;
}

// The input: input/0/<client>/<stamp>.ldt for the warm-up minutes and
// input/<m>/<client>/<stamp>.ldt for the measured minute m, the day's minute
// DAY-MINUTES - 1 + m. Returns the rows of them all.
std::size_t writeInput(const std::filesystem::path& input, const Options& options, const Minutes& minutes) {
  std::size_t rows = 0;
  for (int client = 0; client < options.clients; ++client) {
    qv::bench::LineRandom random(1000003ull + static_cast<unsigned>(client));
    for (int minute = 0; minute < options.dayMinutes + options.minutes; ++minute) {
      const int step = std::max(0, minute - options.dayMinutes + 1);
      const auto directory = input / std::to_string(step) / clientAddress(client);
      std::filesystem::create_directories(directory);
      const std::size_t written =
          writeMinuteFile(directory / (minutes.stamp(minute) + ".ldt"), client, minute, options.rows, random, options.spread);
      rows += written;
    }
  }
  return rows;
}

void putMinuteInPlace(const std::filesystem::path& minuteInput, const std::filesystem::path& logRoot) {
  std::filesystem::copy(minuteInput, logRoot, std::filesystem::copy_options::recursive);
}

int minuteFilesLeft(const std::filesystem::path& logRoot) {
  int count = 0;
  for (const auto& client : std::filesystem::directory_iterator(logRoot)) {
    if (!client.is_directory()) continue;
    for (const auto& entry : std::filesystem::directory_iterator(client.path())) {
      if (entry.path().extension() == ".ldt") ++count;
    }
  }
  return count;
}

// Text of every row of a query, one line a row, columns separated by tabs.
std::vector<std::string> rowsOf(qv::DbConnection& day, const std::string& query) {
  const qv::PreparedStatement statement = qv::prepareSingleStatement(day.handle(), query);
  std::vector<std::string> rows;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    std::string row;
    for (int column = 0; column < sqlite3_column_count(statement.get()); ++column) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), column));
      row += (column ? "\t" : "") + std::string(text ? text : "<null>");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Per table of the day files, every client's rows in a canonical order
// (the order of merging differs between builds).
using DayContents = std::map<std::string, std::vector<std::string>>;

DayContents dayContents(const std::filesystem::path& logRoot, const Options& options, const Minutes& minutes,
                        long long& rowsMerged) {
  DayContents contents;
  rowsMerged = 0;
  for (int client = 0; client < options.clients; ++client) {
    qv::DbConnection day(logRoot / clientAddress(client) / (minutes.date + ".xxx"));
    for (const std::string& table : rowsOf(day, "Select name from sqlite_master where type = 'table' order by name")) {
      // Tickets are random; which minute files were merged is the same.
      const std::string columns =
          table == "mergedminutes" ? "minutefile" : table == "mergeticket" ? "" : "*";
      if (columns.empty()) continue;
      std::vector<std::string> rows = rowsOf(day, "Select " + columns + " from " + table);
      std::sort(rows.begin(), rows.end());
      auto& all = contents[table];
      all.push_back("client " + clientAddress(client));
      all.insert(all.end(), rows.begin(), rows.end());
    }
    rowsMerged += std::stoll(rowsOf(day, "Select coalesce(sum(mtimes), 0) from logdbtbl").at(0));
  }
  return contents;
}

struct Result {
  double cpuPerFile = 0, warmUpCpu = 0;
  std::vector<double> tickSeconds;
  long long rowsMerged = 0;
  DayContents contents;
  qv::bench::DiskUse diskAtEnd;  // of the log root after the last measured tick, the service still running
};

Result run(const Build& build, const std::filesystem::path& work, const std::filesystem::path& input,
           const Options& options, const Minutes& minutes) {
  const auto dir = work / build.label;
  const auto logRoot = dir / "log", program = dir / "program";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(logRoot);
  {
    std::ofstream list(program / "Clientip.dat");
    for (int client = 0; client < options.clients; ++client) list << clientAddress(client) << "\r\n";
  }
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  qv::TEasyReg settings = qv::systemSettingsKey();
  settings.WriteValue("logpath", logRoot.string());
  settings.WriteValue("apppath", program.string() + "/");

  putMinuteInPlace(input / "0", logRoot);
  ::sync();
  qv::testing::ChildProcess merger((build.directory / "merger" / "logmerger").string(), {},
                                   {{"QV_REGISTRY_ROOT", (dir / "registry").string()}},
                                   (dir / "merger.journal").string());
  const auto waitUntilMerged = [&](std::vector<double>* tickSeconds) {
    const int placed = minuteFilesLeft(logRoot);
    while (minuteFilesLeft(logRoot) == placed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto began = Clock::now();
    while (minuteFilesLeft(logRoot) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (tickSeconds) tickSeconds->push_back(qv::bench::millisecondsSince(began) / 1000);
  };
  Result result;
  waitUntilMerged(nullptr);
  const double warmedUp = qv::bench::cpuSeconds(merger.pid());
  result.warmUpCpu = warmedUp;
  for (int minute = 1; minute <= options.minutes; ++minute) {
    putMinuteInPlace(input / std::to_string(minute), logRoot);
    ::sync();
    waitUntilMerged(&result.tickSeconds);
  }
  const double cpu = qv::bench::cpuSeconds(merger.pid()) - warmedUp;
  result.cpuPerFile = cpu / (static_cast<double>(options.clients) * options.minutes);
  result.diskAtEnd = qv::bench::diskUseOf(logRoot);
  merger.signal(SIGTERM);
  merger.waitForExit(std::chrono::seconds(120));
  result.contents = dayContents(logRoot, options, minutes, result.rowsMerged);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const Minutes minutes = todaysMinutes(options.dayMinutes + options.minutes);
  std::string pattern = (options.parent / "qvmergercpu-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path work = pattern;
  qv::raiseOpenFileLimit();
  const std::size_t rowsWritten = writeInput(work / "input", options, minutes);
  std::printf("%d clients x %d minute files of %zu rows (after %d warm-up minutes), %zu rows in all, remote addresses "
              "%s; load average %s\n",
              options.clients, options.minutes, options.rows, options.dayMinutes, rowsWritten,
              options.spread == qv::bench::RemoteSpread::Popular ? "popular" : "even", qv::bench::loadAverage().c_str());
  std::fflush(stdout);

  std::vector<Result> results;
  for (const Build& build : options.builds) {
    results.push_back(run(build, work, work / "input", options, minutes));
    std::printf("  %s done; load average %s\n", build.label.c_str(), qv::bench::loadAverage().c_str());
    std::fflush(stdout);
  }

  const double baseline = results.front().cpuPerFile;
  std::printf("%-10s %14s %10s %12s %18s %14s %12s %10s %s\n", "build", "CPU ms/file", "x first", "warm-up CPU s",
              "tick wall s (each)", "rows merged", "log root MiB", "-wal MiB", "day files equal to the first's");
  bool allEqual = true;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& result = results[i];
    std::string ticks;
    for (const double seconds : result.tickSeconds) ticks += (ticks.empty() ? "" : " ") + std::to_string(seconds).substr(0, 5);
    std::string equal = "yes";
    for (const auto& [table, rows] : results.front().contents) {
      const auto other = result.contents.find(table);
      if (other == result.contents.end()) {
        // A table one build keeps and another does not (report sums of an older build) is named, not compared.
        equal = "yes, but without " + table;
      } else if (other->second != rows) {
        equal = "NO: " + table + " differs";
        allEqual = false;
        break;
      }
    }
    for (const auto& [table, rows] : result.contents) {
      if (!results.front().contents.count(table) && equal.starts_with("yes")) equal += " (also " + table + ")";
    }
    const bool complete = result.rowsMerged == static_cast<long long>(rowsWritten);
    allEqual = allEqual && complete;
    std::printf("%-10s %14.2f %10.2f %12.1f %18s %14lld %12.1f %10.1f %s%s\n", options.builds[i].label.c_str(),
                1000 * result.cpuPerFile, baseline > 0 ? result.cpuPerFile / baseline : 0, result.warmUpCpu,
                ticks.c_str(), result.rowsMerged, qv::bench::mebibytes(result.diskAtEnd.allocated),
                qv::bench::mebibytes(result.diskAtEnd.writeAheadLogs), equal.c_str(),
                complete ? "" : " (rows merged differ from written)");
  }
  std::printf("load average at end: %s\n", qv::bench::loadAverage().c_str());
  std::filesystem::remove_all(work);
  return allEqual ? 0 : 1;
}
