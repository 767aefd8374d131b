#include "log_files.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "db/db_error.h"
#include "db/query.h"

namespace qv {

std::string createLogTableStatement(LogFileKind kind) {
  std::string statement = "Create TABLE logdbtbl (rech char(2), recm char(2),";
  statement += "handle char(6), srcip char(16) , dstip char(16) , proto char(5), spt char(5),";
  statement += kind == LogFileKind::Minute
                   ? "dpt char(5), dir char(5), wan char(1) , mlen integer, mtimes integer) "
                   : "dpt char(5), dir char(3), wan char(1) , mlen integer, mtimes integer) ";
  return statement;
}

std::string createLogIndexStatement() {
  return "CREATE INDEX logdbtblINDEX1 ON logdbtbl (rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan) ";
}

void CreateLogDatabase(const std::filesystem::path& file, LogFileKind kind, DbConnection& connection,
                       LogIndexTiming index) {
  static std::atomic<unsigned> sequence{0};
  std::string buildingName = ".";
  buildingName += file.filename().string();
  buildingName += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
  std::filesystem::path building = file;
  building.replace_filename(buildingName);
  connection.close();
  try {
    createDatabaseFile(building);
    DbConnection schema(building);
    DbTransaction transaction(schema);
    schema.execute(createLogTableStatement(kind));
    if (index == LogIndexTiming::AtCreation) schema.execute(createLogIndexStatement());
    transaction.commit();
  } catch (...) {
    deleteDatabaseFile(building);
    throw;
  }
  // link() refuses to replace an existing file, so of two creators one wins
  // and the other finds a complete file.
  const bool moved = ::link(building.c_str(), file.c_str()) == 0;
  const int linkError = errno;
  deleteDatabaseFile(building);
  if (!moved && linkError != EEXIST) {
    throw DbError("cannot create " + file.string() + ": " + std::strerror(linkError));
  }
  connection.open(file);
}

void AddLogIndex(DbConnection& connection) {
  DbTransaction transaction(connection);
  DbQuery existing(connection);
  existing.addSqlLine("Select count(*) as n from sqlite_master where type = 'index' and name = 'logdbtblINDEX1'");
  existing.open();
  const bool indexed = existing.fieldAsInteger("n") > 0;
  existing.close();
  if (!indexed) connection.execute(createLogIndexStatement());
  transaction.commit();
}

}  // namespace qv
