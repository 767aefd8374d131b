/*
 * Runs a resumable build of a day file's sums in two alternating steps. prepare opens no
 * transaction; it reads the mark table and computes what comes next, either one table's sums into
 * an attached temporary database or the next batch of late rows in memory. add, inside one
 * transaction, checks that the mark is still the one prepare followed, copies one slice or adds
 * the batch, and writes the advanced mark. begunAt_ and expected_ carry the mark between the two,
 * and summed_ records what the temporary database holds; add relies on this state, so prepare must
 * run first, as step does.
 */
#include "report_sums_build.h"

#include <sqlite3.h>

#include <algorithm>

#include "db/db_error.h"
#include "db/statement.h"

namespace qv {
namespace {

// Its presence in the day file marks a build begun and not completed; its single row holds the
// Mark (rowsthrough, sumtable, keysdone).
constexpr const char* kMarkTable = "reportsumsbuild";
// The private temporary database of a build and its one table.
constexpr const char* kPrivate = "reportsumsbuilding";
const std::string kSummed = std::string(kPrivate) + ".summed";

// A statement of this bookkeeping, prepared as the engine reads it.
PreparedStatement prepareAsWritten(DbConnection& day, const std::string& statement) {
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(day.handle(), statement.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
    throwEngineError(day.handle(), statement);
  }
  return PreparedStatement(prepared);
}

void stepToEnd(DbConnection& day, sqlite3_stmt* statement, const char* context) {
  int result;
  while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (result != SQLITE_DONE) throwEngineError(day.handle(), context);
}

std::int64_t lastRowid(DbConnection& day) {
  const PreparedStatement last = prepareAsWritten(day, "Select max(rowid) from main.logdbtbl");
  if (sqlite3_step(last.get()) != SQLITE_ROW) throwEngineError(day.handle(), "reading the day's last row");
  // With no rows max() is null and reads as 0, so a build of an empty logdbtbl covers rows through
  // rowid 0.
  return sqlite3_column_int64(last.get(), 0);
}

// A text as the reports compare it: trailing blanks do not count, and a
// null is the empty text.
std::string_view textOf(sqlite3_stmt* rows, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, column));
  // The view points into the statement's current row and is valid only until the next step.
  // Callers must copy what they need first; ReportSumsOfRows::add does so by encoding it into its
  // own buffer at once.
  std::string_view value = text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(rows, column)))
                                : std::string_view();
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
}

// The sums of the rows of `logdbtbl` whose rowid is after `after` and at most `through`.
ReportSumsOfRows sumsOfRows(DbConnection& day, std::int64_t after, std::int64_t through) {
  ReportSumsOfRows sums;
  const PreparedStatement rows = prepareAsWritten(
      day, "Select rech, handle, srcip, dstip, proto, spt, dpt, dir, wan, mlen from main.logdbtbl"
           " where rowid > ?1 and rowid <= ?2");
  sqlite3_bind_int64(rows.get(), 1, after);
  sqlite3_bind_int64(rows.get(), 2, through);
  int result;
  while ((result = sqlite3_step(rows.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = rows.get();
    sums.add({textOf(row, 0), textOf(row, 1), textOf(row, 2), textOf(row, 3), textOf(row, 4), textOf(row, 5),
              textOf(row, 6), textOf(row, 7), textOf(row, 8),
              sqlite3_column_type(row, 9) == SQLITE_NULL ? std::nullopt
                                                          : std::optional<std::int64_t>(sqlite3_column_int64(row, 9))});
  }
  if (result != SQLITE_DONE) throwEngineError(day.handle(), "reading the day's rows for its report sums");
  return sums;
}

// The building tables become the sums that reports read.
void completeBuild(DbConnection& day) {
  for (const SumTable& table : sumTables()) {
    // Renamed in the order of sumTables(), so sumportlocal, the table hasReportSums looks for,
    // appears last; this runs inside add's transaction together with the last rows.
    executeAsWritten(day, "Alter TABLE main." + sumTableName(table, true) + " RENAME TO " + table.name);
  }
  executeAsWritten(day, std::string("Drop TABLE main.") + kMarkTable);
}

}  // namespace

bool reportSumsBuildBegun(DbConnection& day) {
  const PreparedStatement lookup = prepareAsWritten(
      day, std::string("Select 1 from main.sqlite_master where type = 'table' and name = '") + kMarkTable + "'");
  const int result = sqlite3_step(lookup.get());
  if (result != SQLITE_ROW && result != SQLITE_DONE) throwEngineError(day.handle(), "looking for a build of report sums");
  return result == SQLITE_ROW;
}

ReportSumsBuild::~ReportSumsBuild() {
  if (attached_ && day_.isOpen()) {
    sqlite3_exec(day_.handle(), (std::string("Detach DATABASE ") + kPrivate).c_str(), nullptr, nullptr, nullptr);
  }
}

std::optional<ReportSumsBuild::Mark> ReportSumsBuild::readMark() {
  if (!reportSumsBuildBegun(day_)) return std::nullopt;
  const PreparedStatement read =
      prepareAsWritten(day_, std::string("Select rowsthrough, sumtable, keysdone from main.") + kMarkTable);
  if (sqlite3_step(read.get()) != SQLITE_ROW) throwEngineError(day_.handle(), "reading how far the sums are built");
  Mark mark{sqlite3_column_int64(read.get(), 0), static_cast<std::size_t>(sqlite3_column_int64(read.get(), 1)), {}};
  if (sqlite3_column_type(read.get(), 2) != SQLITE_NULL) {
    // SQLite returns a null pointer for a zero-length blob, so that case reads back as an empty
    // text rather than as no key.
    const auto* done = static_cast<const char*>(sqlite3_column_blob(read.get(), 2));
    mark.keysDone = std::string(done ? done : "", static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 2)));
  }
  return mark;
}

void ReportSumsBuild::writeMark(const Mark& mark, bool first) {
  const PreparedStatement write = prepareAsWritten(
      day_, first ? std::string("Insert into main.") + kMarkTable + " Values(?1, ?2, ?3)"
                  : std::string("Update main.") + kMarkTable + " set rowsthrough = ?1, sumtable = ?2, keysdone = ?3");
  sqlite3_bind_int64(write.get(), 1, mark.rowsThrough);
  sqlite3_bind_int64(write.get(), 2, static_cast<std::int64_t>(mark.table));
  // Without keysDone, placeholder 3 stays unbound and SQLite stores null, so keysdone reads back
  // as none. The statement is prepared anew on each call, so no earlier binding lingers.
  if (mark.keysDone) {
    sqlite3_bind_blob(write.get(), 3, mark.keysDone->data(), static_cast<int>(mark.keysDone->size()), SQLITE_STATIC);
  }
  stepToEnd(day_, write.get(), "marking how far the report sums are built");
}

void ReportSumsBuild::prepare() {
  if (complete_) return;
  if (hasReportSums(day_)) {
    complete_ = true;
    return;
  }
  const std::optional<Mark> mark = readMark();
  // With no mark yet, a new build would sum every row present now, starting with the first table.
  const Mark current = mark.value_or(Mark{lastRowid(day_), 0, std::nullopt});
  // When the mark is the same as last time, the private database or mergedRows_ already holds what
  // add needs. Repeated steps within one table therefore do not re-sum it.
  if (prepared_ && mark == begunAt_ && current == expected_) return;
  prepared_ = true;
  begunAt_ = mark;
  expected_ = current;
  if (expected_.table < sumTables().size()) {
    // Another builder moving the mark within the same table keeps table and rowsThrough unchanged,
    // so the sums already in the private database still serve.
    if (summed_ != std::pair(expected_.table, expected_.rowsThrough)) sumTable();
  } else {
    // Example: rowsThrough 100000, last rowid 150000 and rowsPerCatchUp 20000 give mergedThrough_
    // 120000. Rows 100001 to 120000 are then collected for the next add.
    mergedThrough_ = std::min(lastRowid(day_), expected_.rowsThrough + limits_.rowsPerCatchUp);
    mergedRows_ = sumsOfRows(day_, expected_.rowsThrough, mergedThrough_);
  }
}

void ReportSumsBuild::sumTable() {
  if (!attached_) {
    // An empty name: a temporary file of the engine's own, gone with the connection or a crash.
    executeAsWritten(day_, std::string("Attach DATABASE '' AS ") + kPrivate);
    attached_ = true;
  }
  // Cleared first, so that a failure below does not leave summed_ claiming that the private
  // database holds this table.
  summed_.reset();
  const SumTable& table = sumTables()[expected_.table];
  executeAsWritten(day_, "Drop TABLE IF EXISTS " + kSummed);
  executeAsWritten(day_, createSumTableStatement(table, kSummed));
  for (const std::string& statement : sumsOfRowsStatements(table, kSummed)) {
    const PreparedStatement sums = prepareAsWritten(day_, statement);
    // ?1 limits both statements to the rows present when the build began; rows merged later wait
    // for the catch-up.
    sqlite3_bind_int64(sums.get(), 1, expected_.rowsThrough);
    stepToEnd(day_, sums.get(), "summing the day's rows");
  }
  const PreparedStatement count = prepareAsWritten(day_, "Select count(*) from " + kSummed);
  if (sqlite3_step(count.get()) != SQLITE_ROW) throwEngineError(day_.handle(), "counting summed keys");
  summedKeys_ = sqlite3_column_int64(count.get(), 0);
  summed_ = std::pair(expected_.table, expected_.rowsThrough);
}

ReportSumsProgress ReportSumsBuild::progressOf(const Mark& mark) const {
  const double within =
      summed_ && summed_->first == mark.table && summedKeys_ > 0 ? double(copiedKeys_) / double(summedKeys_) : 0;
  // One share per table plus one for the catch-up. Example: with seven tables, half of the third
  // table copied gives (2 + 0.5) / 8 = 0.3125, and the catch-up reports 7 / 8.
  return {false, (static_cast<double>(mark.table) + within) / static_cast<double>(sumTables().size() + 1)};
}

ReportSumsProgress ReportSumsBuild::copyKeys(Mark& next) {
  const SumTable& table = sumTables()[expected_.table];
  const std::string columns = sumKeyColumns(table);
  const std::string building = "main." + sumTableName(table, true);
  std::string after;
  if (expected_.keysDone) {
    std::string placeholders;
    for (std::size_t i = 0; i <= table.key.size(); ++i) placeholders += (i ? ", ?" : "?");
    // A row-value comparison over dir and the key columns resumes just after the last key copied,
    // in the table's own key order.
    after = " where (" + columns + ") > (" + placeholders + ")";
  }
  // In key order: each copy appends to the building table.
  const PreparedStatement copy = prepareAsWritten(day_, "Insert into " + building + " Select * from " + kSummed +
                                                            after + " order by " + columns + " limit " +
                                                            std::to_string(limits_.keysPerStep));
  if (expected_.keysDone) bindSumKeyParts(copy.get(), *expected_.keysDone);
  stepToEnd(day_, copy.get(), "adding built report sums");
  const auto copied = static_cast<std::size_t>(sqlite3_changes64(day_.handle()));
  copiedKeys_ = (expected_.keysDone ? copiedKeys_ : 0) + static_cast<std::int64_t>(copied);
  // A short slice means the private table is used up. Example: 120000 keys at 50000 per step copy
  // 50000, 50000 and 20000, and the third step moves on. Exactly 100000 keys would take a third
  // step that copies none.
  if (copied < limits_.keysPerStep) {
    ++next.table;
    next.keysDone.reset();
    prepared_ = false;
    return progressOf(next);
  }
  // The last key copied is the building table's last.
  const PreparedStatement last = prepareAsWritten(
      day_, "Select " + columns + " from " + building + " order by " + sumKeyColumns(table, " desc") + " limit 1");
  if (sqlite3_step(last.get()) != SQLITE_ROW) throwEngineError(day_.handle(), "reading the last key built");
  next.keysDone.emplace();
  for (int column = 0; column <= static_cast<int>(table.key.size()); ++column) {
    // textOf drops trailing blanks from the padded char columns, and their RTRIM collation still
    // compares the trimmed text equal to the stored one.
    appendSumKeyPart(*next.keysDone, textOf(last.get(), column));
  }
  return progressOf(next);
}

ReportSumsProgress ReportSumsBuild::add() {
  if (complete_) return {true, 1};
  DbTransaction transaction(day_);
  if (hasReportSums(day_)) {
    complete_ = true;
    return {true, 1};
  }
  const std::optional<Mark> mark = readMark();
  // The expected mark is none if prepare saw none, and otherwise exactly the mark prepare
  // followed.
  if (mark != (begunAt_ ? std::optional<Mark>(expected_) : std::nullopt)) {
    // Another builder moved on meanwhile: its sums stand, these go.
    prepared_ = false;
    // prepared_ is false, so the next prepare starts from the other builder's mark.
    return progressOf(mark.value_or(Mark{}));
  }
  // The first step creates the building tables and the mark table in the same transaction as its
  // first slice, so a crash before commit leaves none of them.
  if (!mark) {
    for (const SumTable& table : sumTables()) {
      executeAsWritten(day_, createSumTableStatement(table, "main." + sumTableName(table, true)));
    }
    executeAsWritten(day_, std::string("Create TABLE main.") + kMarkTable +
                               " (rowsthrough integer, sumtable integer, keysdone blob)");
  }
  Mark next = expected_;
  ReportSumsProgress progress;
  if (expected_.table < sumTables().size()) {
    progress = copyKeys(next);
  } else {
    // The batch that prepare collected: rows after rowsThrough through mergedThrough_, added to
    // the building tables.
    mergedRows_.addTo(day_, true);
    prepared_ = false;
    // What was merged after the rows just added is added here, while no
    // merge can add more; when that is little, this step completes the build.
    const std::int64_t last = lastRowid(day_);
    // Example: mergedThrough_ 120000 and last rowid 130000 leave 10000 rows, which is within
    // 20000. They are summed straight from the day file in this transaction, and the tables are
    // renamed.
    if (last - mergedThrough_ <= limits_.rowsPerCatchUp) {
      sumsOfRows(day_, mergedThrough_, last).addTo(day_, true);
      completeBuild(day_);
      transaction.commit();
      complete_ = true;
      return {true, 1};
    }
    next.rowsThrough = mergedThrough_;
    progress = progressOf(next);
  }
  // Inserts the mark on the first step and updates it afterwards. Writing it in the same
  // transaction as the sums keeps the mark and the building tables in step after a crash.
  writeMark(next, !mark);
  transaction.commit();
  begunAt_ = next;
  expected_ = next;
  return progress;
}

void buildReportSums(DbConnection& day) {
  ReportSumsBuild build(day);
  while (!build.step().complete) {
  }
}

}  // namespace qv
