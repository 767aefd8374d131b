// libFuzzer target: any byte sequence into BuildRowStatements gives zero, one
// or two insert statements, and running them against a minute table can only
// add at most that many rows to logdbtbl: no value escapes its literal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "line_parser.h"
#include "log_files.h"

namespace {

qv::DbConnection& minuteTable() {
  static qv::DbConnection connection = [] {
    qv::DbConnection opened(":memory:");
    opened.execute(qv::createLogTableStatement(qv::LogFileKind::Minute));
    opened.execute(qv::createLogIndexStatement());
    return opened;
  }();
  return connection;
}

std::int64_t scalar(const char* statement) {
  qv::DbQuery query(minuteTable());
  query.addSqlLine(statement);
  query.open();
  return query.fieldAsInteger("n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto statements = qv::BuildRowStatements(line, "23", "59");
  if (statements.size() > 2) std::abort();

  qv::DbConnection& connection = minuteTable();
  for (const auto& statement : statements) {
    if (statement.rfind("Insert into logdbtbl Values('23','59',", 0) != 0) std::abort();
    try {
      if (connection.execute(statement) != 1) std::abort();
    } catch (const qv::DbError&) {
      // A rejected row is an expected outcome for hostile input.
    }
  }
  if (scalar("Select count(*) as n from logdbtbl") > static_cast<std::int64_t>(statements.size())) std::abort();
  if (scalar("Select count(*) as n from sqlite_master") != 2) std::abort();
  connection.execute("Delete from logdbtbl");
  return 0;
}
