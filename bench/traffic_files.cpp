/*
 * Builds benchmark log databases. The minute file holds rows parsed from generated firewall lines,
 * and the day file is filled by repeated grouped copies of that minute file. The busy day is
 * produced by a seeded BusyTraffic generator, either through 1440 minute files that are each
 * merged into the day file, or inserted straight into the day file. Both busy paths draw in the
 * same order for a given seed, so they hold the same rows.
 */
#include "traffic_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "db/connection.h"
#include "firewall_lines.h"
#include "line_parser.h"
#include "log_files.h"
#include "log_row_insert.h"
#include "minute_merge.h"
#include "db/statement.h"

namespace qv::bench {

void writeMinuteFile(const std::filesystem::path& file, std::size_t rows, std::size_t flows) {
  const auto lines = makeFirewallLines(flows);
  // A fixed seed makes every run write the same file.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  DbConnection minute;
  CreateLogDatabase(file, LogFileKind::Minute, minute);
  DbTransaction transaction(minute);
  LogRowInsert insert(minute);
  std::size_t written = 0;
  while (written < rows) {
    // Squaring the uniform draw crowds picks toward the first lines. A draw of 0.5 picks the line
    // a quarter of the way in, and half of all picks land in the first quarter.
    const auto& line = lines[static_cast<std::size_t>(std::pow(uniform(random), 2.0) * static_cast<double>(flows))];
    // A line can yield several rows, and a whole line is always inserted, so the file can end with
    // a few more rows than asked.
    for (const RowValues& row : BuildRowValues(line, "14", "05")) {
      insert.insert(row);
      ++written;
    }
  }
  transaction.commit();
}

std::size_t writeDayFile(const std::filesystem::path& file, const std::filesystem::path& minuteFile, std::size_t rows) {
  DbConnection day;
  CreateLogDatabase(file, LogFileKind::Day, day);
  // Attaching the minute file lets a single INSERT ... SELECT read its rows into the day table.
  day.execute("ATTACH DATABASE '" + minuteFile.string() + "' AS minute");
  std::size_t written = 0;
  // Every 15th minute, so that the day's rows spread over its 24 hours.
  for (int minuteOfDay = 0; written < rows; minuteOfDay += 15) {
    char time[32];
    // The result is two quoted SQL literals that fill the first two columns. For example, 135
    // gives '02', '15'. The hour wraps with %24, so a second pass over the day starts again at
    // '00'.
    std::snprintf(time, sizeof time, "'%02d', '%02d'", minuteOfDay / 60 % 24, minuteOfDay % 60);
    // Each pass adds one grouped copy of the minute file. The loop stops once the total reaches
    // `rows`, so the total can exceed it.
    written += static_cast<std::size_t>(
        day.execute(std::string("INSERT INTO main.logdbtbl SELECT ") + time +
                    ", handle, srcip, dstip, proto, spt, dpt, dir, wan, sum(mlen), sum(mtimes)"
                    " FROM minute.logdbtbl GROUP BY rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan"));
  }
  day.execute("DETACH DATABASE minute");
  return written;
}

namespace {

// A draw from 0 to size-1 where the first values are much more likely:
// a few hosts and services carry most of the traffic.
std::size_t skewed(std::mt19937& random, std::size_t size, double steepness) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  // A higher steepness skews harder. With steepness 3, a draw of 0.5 gives an eighth of `size`.
  // The min keeps the result at or below size-1.
  return std::min(size - 1, static_cast<std::size_t>(std::pow(uniform(random), steepness) * static_cast<double>(size)));
}

std::string address(const char* prefix, std::size_t number) {
  return prefix + std::to_string(number / 250) + "." + std::to_string(number % 250 + 1);
}

// The rows of a busy day, minute by minute: a few thousand local addresses,
// tens of thousands of remote ones, ephemeral client ports.
class BusyTraffic {
 public:
  explicit BusyTraffic(unsigned seed) : random_(seed) {}

  // Inserts `rows` rows of one minute through `insert` (12 placeholders).
  void insertMinute(sqlite3* database, sqlite3_stmt* insert, int minuteOfDay, std::size_t rows) {
    constexpr std::size_t kLocalHosts = 3000, kRemoteHosts = 40000;
    static const char* const services[] = {"443", "80", "53", "993", "25", "22", "123", "3389", "8080", "5222",
                                           "1194", "587", "995", "110", "143", "389", "636", "445", "5060", "3478"};
    // Client ports come from 32768-60999, packet lengths from 40-1500, and percent drives every
    // weighted choice.
    std::uniform_int_distribution<int> ephemeral(32768, 60999), length(40, 1500), percent(0, 99);
    char hour[3], minute[3];
    std::snprintf(hour, sizeof hour, "%02d", minuteOfDay / 60);
    std::snprintf(minute, sizeof minute, "%02d", minuteOfDay % 60);
    for (std::size_t row = 0; row < rows; ++row) {
      const int kind = percent(random_);
      // Out of 100, draws 0-69 give TCP, 70-94 give UDP, 95-97 give ICMP and 98-99 give "47".
      const char* proto = kind < 70 ? "TCP" : kind < 95 ? "UDP" : kind < 98 ? "ICMP" : "47";
      const std::string local = address("192.168.", skewed(random_, kLocalHosts, 2.0));
      const std::string remote = address("203.", skewed(random_, kRemoteHosts, 3.0));
      const std::string service = services[skewed(random_, std::size(services), 2.5)];
      const std::string client = std::to_string(ephemeral(random_));
      // In a download (60% of rows) the remote side is the source and sends from the service port.
      // In an upload the local side sends from a client port.
      const bool download = percent(random_) < 60;
      // Braced initialisation evaluates its elements left to right, so the random draws happen in
      // a fixed order and a seed always yields the same rows. The first two values are the hour
      // and minute, the third is ACCEPT (92%) or DROP, and the last two are the length and a count
      // of 1.
      const std::vector<DbValue> values = {
          std::string(hour), std::string(minute), std::string(percent(random_) < 92 ? "ACCEPT" : "DROP"),
          download ? remote : local, download ? local : remote, std::string(proto),
          download ? service : client, download ? client : service, std::string(download ? "in" : "out"),
          std::string(percent(random_) < 70 ? "1" : "2"), std::int64_t{length(random_)}, std::int64_t{1}};
      for (std::size_t i = 0; i < values.size(); ++i) bindValue(database, insert, static_cast<int>(i) + 1, values[i]);
      if (sqlite3_step(insert) != SQLITE_DONE) throwEngineError(database, "inserting a busy day's row");
      // The reset lets the same statement be stepped again for the next row.
      sqlite3_reset(insert);
    }
  }

 private:
  std::mt19937 random_;
};

PreparedStatement rowInsert(DbConnection& connection) {
  return prepareSingleStatement(connection.handle(), "Insert into logdbtbl Values(?,?,?,?,?,?,?,?,?,?,?,?)");
}

}  // namespace

std::size_t writeBusyDayFile(const std::filesystem::path& file, const std::filesystem::path& workDirectory,
                             std::size_t rowsPerMinute, unsigned seed) {
  BusyTraffic traffic(seed);
  DbConnection day;
  CreateLogDatabase(file, LogFileKind::Day, day);
  std::size_t total = 0;
  for (int minuteOfDay = 0; minuteOfDay < 24 * 60; ++minuteOfDay) {
    char name[32];
    // The name carries the hour and minute of the file. For example, minute 615 gives a name
    // ending in "1015.ldt".
    std::snprintf(name, sizeof name, "20040630%02d%02d.ldt", minuteOfDay / 60, minuteOfDay % 60);
    const auto minuteFile = workDirectory / name;
    {
      DbConnection connection;
      CreateLogDatabase(minuteFile, LogFileKind::Minute, connection);
      DbTransaction transaction(connection);
      // Each minute file has its own connection, so it needs its own prepared statement.
      traffic.insertMinute(connection.handle(), rowInsert(connection).get(), minuteOfDay, rowsPerMinute);
      transaction.commit();
    }
    total += static_cast<std::size_t>(mergeMinuteFile(minuteFile, day).dayRows);
  }
  return total;
}

std::size_t writeBusyDayRows(const std::filesystem::path& file, std::size_t rowsPerMinute, unsigned seed) {
  BusyTraffic traffic(seed);
  DbConnection day;
  CreateLogDatabase(file, LogFileKind::Day, day);
  const PreparedStatement insert = rowInsert(day);
  for (int minuteOfDay = 0; minuteOfDay < 24 * 60; ++minuteOfDay) {
    // One transaction per minute mirrors one minute file each.
    DbTransaction transaction(day);
    traffic.insertMinute(day.handle(), insert.get(), minuteOfDay, rowsPerMinute);
    transaction.commit();
  }
  // The count is computed rather than read back. For example, 100 rows per minute give 144000.
  return rowsPerMinute * 24 * 60;
}

}  // namespace qv::bench
