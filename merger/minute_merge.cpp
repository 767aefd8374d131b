#include "minute_merge.h"

#include <sqlite3.h>

#include <cstdio>
#include <optional>
#include <random>
#include <utility>

#include "db/db_error.h"
#include "db/statement.h"
#include "report_sums.h"

namespace qv {

const std::string_view kMinuteSumStatement =
    "Select rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan, sum(mlen) as sumflow, sum(mtimes) as ctime "
    " from logdbtbl group by  rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan";

namespace {

constexpr int kKeyColumns = 10;

// Long enough for the collector's indexer to finish a file it just took, far
// shorter than a merge turn.
constexpr std::chrono::milliseconds kHeldFileWait{100};
constexpr std::string_view kDayInsert = "Insert into logdbtbl Values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The bookkeeping beside the traffic table: reports read only `logdbtbl`.
constexpr std::string_view kCreateTicketTable = "CREATE TABLE IF NOT EXISTS mergeticket (ticket text)";
constexpr std::string_view kCreateMergedTable =
    "CREATE TABLE IF NOT EXISTS mergedminutes (ticket text PRIMARY KEY, minutefile text)";

std::string randomTicket() {
  std::random_device source;
  char text[33];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", source(), source(), source(), source());
  return text;
}

// A minute file that is no database, or has no traffic table, will never
// merge; a busy, read-only or full one may well merge at the next attempt.
class UnreadableMinuteFile : public DbError {
 public:
  using DbError::DbError;
};

// A minute file another process holds to itself.
class HeldMinuteFile : public DbError {
 public:
  using DbError::DbError;
};

template <typename MinuteFileWork>
auto onMinuteFile(MinuteFileWork work) {
  try {
    return work();
  } catch (const DbError& error) {
    const int primary = error.engineCode() & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR) {
      throw UnreadableMinuteFile(error.what(), error.engineCode());
    }
    if (primary == SQLITE_BUSY) throw HeldMinuteFile(error.what(), error.engineCode());
    throw;
  }
}

void step(sqlite3* database, sqlite3_stmt* statement, std::string_view context) {
  if (sqlite3_step(statement) != SQLITE_DONE) throwEngineError(database, context);
  sqlite3_reset(statement);
}

// Moves everything in the minute file's write-ahead log, the ticket above all,
// into the file itself and empties the log. Removal then deletes the file
// before its side files: whatever prefix of the removal a crash leaves, the
// ticket is either there with the file or gone with it, and a log left behind
// is empty, so it cannot replay old pages into a new file of the same name.
void foldLogIntoFile(DbConnection& minute) {
  if (sqlite3_wal_checkpoint_v2(minute.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
    throwEngineError(minute.handle(), "folding the minute file's log into it");
  }
}

bool ticketRecorded(DbConnection& day, const std::string& ticket) {
  const ReusedStatement lookup = day.reused("Select 1 from mergedminutes where ticket = ?");
  bindValue(day.handle(), lookup.get(), 1, ticket);
  const int result = sqlite3_step(lookup.get());
  if (result != SQLITE_ROW && result != SQLITE_DONE) throwEngineError(day.handle(), "reading mergedminutes");
  return result == SQLITE_ROW;
}

void recordTicket(DbConnection& day, const std::string& ticket, const std::string& minuteFileName) {
  const ReusedStatement record = day.reused("Insert into mergedminutes Values(?, ?)");
  bindValue(day.handle(), record.get(), 1, ticket);
  bindValue(day.handle(), record.get(), 2, minuteFileName);
  step(day.handle(), record.get(), "recording the merged minute");
}

// Copies the sums of the minute file into the day file's open transaction,
// and collects the stored rows' report sums in `reportSums` when the day file
// keeps them. Errors of the minute file come as DbError from the engine; so
// do errors of the day file, apart from rows that violate its column widths.
void copySums(DbConnection& minute, DbConnection& day, ReportSumsOfRows* reportSums, MinuteMergeOutcome& outcome) {
  sqlite3* source = minute.handle();
  sqlite3* target = day.handle();
  const PreparedStatement sums = onMinuteFile([&] { return prepareSingleStatement(source, kMinuteSumStatement); });
  const ReusedStatement insert = day.reused(kDayInsert);
  std::string_view key[kKeyColumns];
  int result;
  while ((result = sqlite3_step(sums.get())) == SQLITE_ROW) {
    for (int column = 0; column < kKeyColumns; ++column) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(sums.get(), column));
      key[column] =
          text ? trimBlanksAndControls({text, static_cast<std::size_t>(sqlite3_column_bytes(sums.get(), column))}) : "";
      // The text stays valid until the sums statement steps again, after this insert ran.
      sqlite3_bind_text(insert.get(), column + 1, key[column].data(), static_cast<int>(key[column].size()),
                        SQLITE_STATIC);
    }
    for (int column = kKeyColumns; column < kKeyColumns + 2; ++column) {
      if (sqlite3_column_type(sums.get(), column) == SQLITE_NULL) {
        sqlite3_bind_null(insert.get(), column + 1);
      } else {
        sqlite3_bind_int64(insert.get(), column + 1, sqlite3_column_int64(sums.get(), column));
      }
    }
    const int inserted = sqlite3_step(insert.get());
    sqlite3_reset(insert.get());
    if (inserted == SQLITE_DONE) {
      ++outcome.dayRows;
      if (!reportSums) continue;
      const std::optional<std::int64_t> mlen =
          sqlite3_column_type(sums.get(), kKeyColumns) == SQLITE_NULL
              ? std::nullopt
              : std::optional<std::int64_t>(sqlite3_column_int64(sums.get(), kKeyColumns));
      reportSums->add({key[0], key[2], key[3], key[4], key[5], key[6], key[7], key[8], key[9], mlen});
    } else if ((inserted & 0xff) == SQLITE_CONSTRAINT) {
      // The failed row alone is undone; the transaction goes on.
      ++outcome.rejectedRows;
    } else {
      throwEngineError(target, "inserting into the day file");
    }
  }
  if (result != SQLITE_DONE) onMinuteFile([&] { throwEngineError(source, kMinuteSumStatement); });
}

// The day file's side of one merge: its transaction, begun with the first
// minute file that can be read and committed once for all of them, and the
// report sums of every minute in it, added in one pass before the commit.
class DayMergeTransaction {
 public:
  explicit DayMergeTransaction(DbConnection& day) : day_(day) {}

  // Adds one minute (its ticket read) unless the day file has its ticket.
  // A minute file found unreadable on the way leaves nothing of itself
  // behind: its part of the transaction is rolled back and the error raised.
  void add(DbConnection& minute, const std::string& ticket, const std::string& minuteFileName,
           MinuteMergeOutcome& outcome) {
    begin();
    if (ticketRecorded(day_, ticket)) {
      outcome.result = MinuteMergeResult::AlreadyMerged;
      return;
    }
    day_.executeReused("Savepoint minute");
    try {
      ReportSumsOfRows minuteSums;
      copySums(minute, day_, keepReportSums_ ? &minuteSums : nullptr, outcome);
      recordTicket(day_, ticket, minuteFileName);
      reportSums_.add(std::move(minuteSums));
    } catch (const UnreadableMinuteFile&) {
      day_.executeReused("Rollback to minute");
      day_.executeReused("Release minute");
      throw;
    }
    day_.executeReused("Release minute");
    outcome.result = MinuteMergeResult::Merged;
  }

  void commit() {
    if (!transaction_) return;
    if (keepReportSums_) reportSums_.addTo(day_);
    transaction_->commit();
  }

 private:
  void begin() {
    if (transaction_) return;
    transaction_.emplace(day_);
    day_.executeReused(kCreateMergedTable);
    keepReportSums_ = mergesKeepReportSums(day_);
  }

  DbConnection& day_;
  std::optional<DbTransaction> transaction_;
  bool keepReportSums_ = false;
  ReportSumsOfRows reportSums_;
};

}  // namespace

std::string minuteMergeTicket(DbConnection& minute) {
  DbTransaction transaction(minute);
  minute.execute(kCreateTicketTable);
  const PreparedStatement read = prepareSingleStatement(minute.handle(), "Select ticket from mergeticket");
  const int result = sqlite3_step(read.get());
  std::string ticket;
  if (result == SQLITE_ROW) {
    ticket = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0));
  } else if (result == SQLITE_DONE) {
    ticket = randomTicket();
    const PreparedStatement write = prepareSingleStatement(minute.handle(), "Insert into mergeticket Values(?)");
    bindValue(minute.handle(), write.get(), 1, ticket);
    step(minute.handle(), write.get(), "writing the merge ticket");
  } else {
    throwEngineError(minute.handle(), "reading the merge ticket");
  }
  transaction.commit();
  return ticket;
}

std::vector<MinuteMergeOutcome> mergeMinuteFiles(const std::vector<std::filesystem::path>& minuteFiles,
                                                 DbConnection& day) {
  std::vector<MinuteMergeOutcome> outcomes;
  std::vector<std::filesystem::path> merged;
  {
    DayMergeTransaction transaction(day);
    for (const std::filesystem::path& minuteFile : minuteFiles) {
      MinuteMergeOutcome& outcome = outcomes.emplace_back();
      std::error_code missing;
      if (!std::filesystem::is_regular_file(minuteFile, missing)) continue;
      try {
        DbConnection minute;
        const std::string ticket = onMinuteFile([&] {
          minute.open(minuteFile, kHeldFileWait);
          std::string ticket = minuteMergeTicket(minute);
          foldLogIntoFile(minute);
          return ticket;
        });
        transaction.add(minute, ticket, minuteFile.filename().string(), outcome);
      } catch (const HeldMinuteFile&) {
        // The later minutes wait with it: they are most likely held too.
        outcome = {};
        outcome.result = MinuteMergeResult::Held;
        break;
      } catch (const UnreadableMinuteFile& error) {
        outcome = {};
        outcome.result = MinuteMergeResult::SetAside;
        outcome.problem = error.what();
        setAsideDatabaseFile(minuteFile, ".bad");
        continue;
      }
      merged.push_back(minuteFile);
    }
    transaction.commit();
  }
  for (const std::filesystem::path& minuteFile : merged) deleteDatabaseFile(minuteFile);
  return outcomes;
}

MinuteMergeOutcome mergeMinuteFile(const std::filesystem::path& minuteFile, DbConnection& day) {
  return mergeMinuteFiles({minuteFile}, day).front();
}

}  // namespace qv
