#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace qv {

// The layout of a day file's report sums (see report_sums.h): the seven
// tables, their statements and the key of a row in each. Shared by the
// merges, which keep the sums, and the build of the sums of older days.

// The parts of a connection that the sums are kept by, besides `dir`.
enum class SumPart { Wan, Hour, Local, Remote, Proto, Port };

struct SumTable {
  const char* name;
  std::vector<SumPart> key;
};

const std::vector<SumTable>& sumTables();

// The texts of one day row that the sums read, as the reports compare them
// (trailing blanks do not count; a null is the empty text).
struct SumRow {
  std::string_view rech, handle, srcip, dstip, proto, spt, dpt, dir, wan;
  std::optional<std::int64_t> mlen;
};

// The key of `row` in `table`, appended to `key` as one text that sorts as
// the table's primary key does (each part ends with a zero byte; zero and one
// bytes inside a part are escaped). False, and nothing appended, when the
// table does not count the row (not ACCEPT, or `dir` neither 'in' nor 'out').
bool appendSumKey(const SumTable& table, const SumRow& row, std::string& key);

// Appends one part of a key (a text of a key column) as `appendSumKey` does.
void appendSumKeyPart(std::string& key, std::string_view part);

// Binds the parts of a key to placeholders 1, 2, ... of `statement`, and
// returns their count; `key` must outlive the statement's next step.
int bindSumKeyParts(sqlite3_stmt* statement, std::string_view key);
// The same, and the sum after them.
void bindSumKey(sqlite3_stmt* statement, std::string_view key, std::optional<std::int64_t> sum);

// The statements of a table, under its own name or, `building`, under the
// name of a build in progress, which no report reads.
std::string sumTableName(const SumTable& table, bool building);
std::string createSumTableStatement(const SumTable& table, const std::string& name);
// Adds a sum to the one of its key, or inserts it (null sums stay null until
// a number is added, as sum() over rows does).
std::string upsertSumStatement(const SumTable& table, bool building);
// "dir, <the key's columns>": the table's primary key; `order` (" desc")
// follows each column.
std::string sumKeyColumns(const SumTable& table, const std::string& order = "");
// The two statements (downloads, then uploads) that fill the table `into`
// (empty, of the table's columns) with the sums of the rows of
// `main.logdbtbl` up to rowid ?1, in key order: what `appendSumKey` gives
// row by row, as grouping statements.
std::vector<std::string> sumsOfRowsStatements(const SumTable& table, const std::string& into);

// Runs a statement of this bookkeeping as the engine reads it (these tables
// are the system's own, not statements of the traffic log's dialect).
void executeAsWritten(DbConnection& day, const std::string& statement);

}  // namespace qv
