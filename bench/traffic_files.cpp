#include "traffic_files.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "db/connection.h"
#include "firewall_lines.h"
#include "line_parser.h"
#include "log_files.h"

namespace qv::bench {

void writeMinuteFile(const std::filesystem::path& file, std::size_t rows, std::size_t flows) {
  const auto lines = makeFirewallLines(flows);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  DbConnection minute;
  CreateLogDatabase(file, LogFileKind::Minute, minute);
  DbTransaction transaction(minute);
  std::size_t written = 0;
  while (written < rows) {
    const auto& line = lines[static_cast<std::size_t>(std::pow(uniform(random), 2.0) * static_cast<double>(flows))];
    for (const auto& statement : BuildRowStatements(line, "14", "05")) written += minute.execute(statement);
  }
  transaction.commit();
}

std::size_t writeDayFile(const std::filesystem::path& file, const std::filesystem::path& minuteFile, std::size_t rows) {
  DbConnection day;
  CreateLogDatabase(file, LogFileKind::Day, day);
  day.execute("ATTACH DATABASE '" + minuteFile.string() + "' AS minute");
  std::size_t written = 0;
  // Every 15th minute, so that the day's rows spread over its 24 hours.
  for (int minuteOfDay = 0; written < rows; minuteOfDay += 15) {
    char time[32];
    std::snprintf(time, sizeof time, "'%02d', '%02d'", minuteOfDay / 60 % 24, minuteOfDay % 60);
    written += static_cast<std::size_t>(
        day.execute(std::string("INSERT INTO main.logdbtbl SELECT ") + time +
                    ", handle, srcip, dstip, proto, spt, dpt, dir, wan, sum(mlen), sum(mtimes)"
                    " FROM minute.logdbtbl GROUP BY rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan"));
  }
  day.execute("DETACH DATABASE minute");
  return written;
}

}  // namespace qv::bench
