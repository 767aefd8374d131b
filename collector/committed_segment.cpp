/*
 * Reads and sets a minute file's committed-segment marker, kept in the database's user_version
 * field; a new database reads 0, below every segment number, which start at 1.
 */
#include "committed_segment.h"

#include <string>

#include "db/db_error.h"
#include "db/statement.h"

namespace qv {

std::int32_t committedSegment(DbConnection& minuteFile) {
  const PreparedStatement read = prepareSingleStatement(minuteFile.handle(), "PRAGMA user_version");
  if (sqlite3_step(read.get()) != SQLITE_ROW) throwEngineError(minuteFile.handle(), "reading the committed segment");
  return sqlite3_column_int(read.get(), 0);
}

void markCommittedSegment(DbConnection& minuteFile, std::int32_t segment) {
  minuteFile.execute("PRAGMA user_version=" + std::to_string(segment));
}

}  // namespace qv
