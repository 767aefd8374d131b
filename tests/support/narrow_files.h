#pragma once

// Files as the system made them before it kept IPv6 addresses: address
// columns 16 characters wide, in the statements of that time.
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/connection.h"
#include "log_files.h"
#include "support/traffic_rows.h"
#include "text_file.h"

namespace qv::testing {

inline std::string narrowLogTableStatement(LogFileKind kind) {
  std::string statement =
      "Create TABLE logdbtbl (rech char(2), recm char(2),handle char(6), srcip char(16) , dstip "
      "char(16) , proto char(5), spt char(5),";
  statement += kind == LogFileKind::Minute ? "dpt char(5), dir char(5), wan char(1) , mlen integer, mtimes integer) "
                                           : "dpt char(5), dir char(3), wan char(1) , mlen integer, mtimes integer) ";
  return statement;
}

inline const char* const kNarrowHostNameTable = "Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))";

// A new traffic file of the narrow kind with its table and index, left open
// on `connection`.
inline void createNarrowLogFile(const std::filesystem::path& file, LogFileKind kind, DbConnection& connection) {
  createDatabaseFile(file);
  connection.open(file);
  connection.execute(narrowLogTableStatement(kind));
  connection.execute(createLogIndexStatement());
}

inline void writeNarrowMinuteFile(const std::filesystem::path& file, const std::vector<TrafficRow>& rows) {
  DbConnection connection;
  createNarrowLogFile(file, LogFileKind::Minute, connection);
  insertRows(connection, rows);
}

// A day file that the program of before wrote: its merger summed two minute
// files of its collector (tests/fixtures/day_file_before_ipv6.sql says which
// lines) into it, with its report sums and merge records. Written to `file`.
inline void writeDayFileMadeBeforeIpv6(const std::filesystem::path& file) {
  const auto dump = readWholeFile(QV_TEST_FIXTURES_DIR "/day_file_before_ipv6.sql");
  if (!dump) throw std::runtime_error("no fixture day_file_before_ipv6.sql");
  createDatabaseFile(file);
  DbConnection connection(file);
  if (sqlite3_exec(connection.handle(), dump->c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throwEngineError(connection.handle(), "loading day_file_before_ipv6.sql");
  }
}

}  // namespace qv::testing
