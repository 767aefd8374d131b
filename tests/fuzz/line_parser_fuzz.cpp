// libFuzzer target: any byte sequence into BuildRowStatements gives zero, one
// or two insert statements, and running them against a minute table can only
// add at most that many rows to logdbtbl: no value escapes its literal.
// Binding the line's values to the collector's prepared insert stores exactly
// the same rows, with the same types, as executing the statements.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/query.h"
#include "support/stored_rows.h"

namespace {

qv::DbConnection& statementTable() {
  static qv::DbConnection connection = qv::testing::memoryMinuteTable();
  return connection;
}

qv::DbConnection& boundTable() {
  static qv::DbConnection connection = qv::testing::memoryMinuteTable();
  return connection;
}

std::int64_t scalar(const char* statement) {
  qv::DbQuery query(statementTable());
  query.addSqlLine(statement);
  query.open();
  return query.fieldAsInteger("n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto statements = qv::BuildRowStatements(line, "14", "05");
  if (statements.size() > 2) std::abort();
  for (const auto& statement : statements) {
    if (statement.rfind("Insert into logdbtbl Values('14','05',", 0) != 0) std::abort();
  }

  const int stored = qv::testing::storeByStatements(statementTable(), line);
  if (qv::testing::storeByBinding(boundTable(), line) != stored) std::abort();
  if (qv::testing::storedRows(boundTable()) != qv::testing::storedRows(statementTable())) std::abort();
  if (scalar("Select count(*) as n from logdbtbl") != stored) std::abort();
  if (scalar("Select count(*) as n from sqlite_master") != 2) std::abort();
  statementTable().execute("Delete from logdbtbl");
  boundTable().execute("Delete from logdbtbl");
  return 0;
}
