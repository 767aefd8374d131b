#include "report_sum_tables.h"

#include <sqlite3.h>

#include "address_text.h"
#include "db/statement.h"

namespace qv {
namespace {

// A part's column in the sum tables, declared as wide as its `logdbtbl`
// column so that it reads back padded and compares without trailing blanks.
// Sums made before IPv6 addresses were kept declare their address columns 16
// wide; with no width check on these tables, they take wider texts all the
// same.
const char* columnOf(SumPart part) {
  switch (part) {
    case SumPart::Wan: return "wan";
    case SumPart::Hour: return "rech";
    case SumPart::Local: return "localip";
    case SumPart::Remote: return "remoteip";
    case SumPart::Proto: return "proto";
    case SumPart::Port: return "port";
  }
  return "";
}

int widthOf(SumPart part) {
  switch (part) {
    case SumPart::Wan: return 1;
    case SumPart::Hour: return 2;
    case SumPart::Local:
    case SumPart::Remote: return static_cast<int>(kAddressTextWidth);
    case SumPart::Proto:
    case SumPart::Port: return 5;
  }
  return 0;
}

constexpr char kPartEnd = '\0', kEscape = '\1';

// Adds a sum to the one of its key (null sums stay null until a number is
// added, as sum() over rows does).
std::string upsertSumClause(const SumTable& table);

}  // namespace

void appendSumKeyPart(std::string& key, std::string_view part) {
  for (const char c : part) {
    if (c == kPartEnd || c == kEscape) {
      key += kEscape;
      key += static_cast<char>(c + 1);
    } else {
      key += c;
    }
  }
  key += kPartEnd;
}

const std::vector<SumTable>& sumTables() {
  static const std::vector<SumTable> tables = {
      {"sumwan", {SumPart::Wan, SumPart::Hour}},
      {"sumlocal", {SumPart::Local, SumPart::Hour}},
      {"sumport", {SumPart::Proto, SumPart::Port, SumPart::Hour}},
      {"sumlocalremote", {SumPart::Local, SumPart::Remote}},
      {"sumlocalport", {SumPart::Local, SumPart::Proto, SumPart::Port}},
      {"sumportremote", {SumPart::Proto, SumPart::Port, SumPart::Remote}},
      {"sumportlocal", {SumPart::Proto, SumPart::Port, SumPart::Local}},
  };
  return tables;
}

bool appendSumKey(const SumTable& table, const SumRow& row, std::string& key) {
  if (row.handle != "ACCEPT") return false;
  const bool download = row.dir == "in";
  if (!download && row.dir != "out") return false;
  appendSumKeyPart(key, row.dir);
  for (SumPart part : table.key) {
    switch (part) {
      case SumPart::Wan: appendSumKeyPart(key, row.wan); break;
      case SumPart::Hour: appendSumKeyPart(key, row.rech); break;
      case SumPart::Local: appendSumKeyPart(key, download ? row.dstip : row.srcip); break;
      case SumPart::Remote: appendSumKeyPart(key, download ? row.srcip : row.dstip); break;
      case SumPart::Proto: appendSumKeyPart(key, row.proto); break;
      case SumPart::Port: appendSumKeyPart(key, download ? row.spt : row.dpt); break;
    }
  }
  return true;
}

int bindSumKeyParts(sqlite3_stmt* statement, std::string_view key) {
  int column = 0;
  std::size_t start = 0;
  bool escaped = false;
  for (std::size_t at = 0; at < key.size(); ++at) {
    if (key[at] == kEscape) {
      escaped = true;
      ++at;  // the escaped byte, never a part's end
      continue;
    }
    if (key[at] != kPartEnd) continue;
    const std::string_view part = key.substr(start, at - start);
    if (escaped) {
      std::string text;
      for (std::size_t i = 0; i < part.size(); ++i) text += part[i] == kEscape ? static_cast<char>(part[++i] - 1) : part[i];
      sqlite3_bind_text(statement, ++column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
      // The system's own texts hold no escapes: bound in place.
      sqlite3_bind_text(statement, ++column, part.data(), static_cast<int>(part.size()), SQLITE_STATIC);
    }
    start = at + 1;
    escaped = false;
  }
  return column;
}

void bindSumKey(sqlite3_stmt* statement, std::string_view key, std::optional<std::int64_t> sum) {
  int column = bindSumKeyParts(statement, key);
  if (sum) {
    sqlite3_bind_int64(statement, ++column, *sum);
  } else {
    sqlite3_bind_null(statement, ++column);
  }
}

std::string sumTableName(const SumTable& table, bool building) {
  return building ? std::string(table.name) + "_building" : table.name;
}

// Each table is stored in the order of its key, so a report that asks for
// one local address or one service reads only those sums. Keys are never
// null: the merger stores empty texts, and sums built from older rows take
// a null as an empty text.
std::string createSumTableStatement(const SumTable& table, const std::string& name) {
  std::string statement = "Create TABLE " + name + " (dir char(3) COLLATE RTRIM";
  for (SumPart part : table.key) {
    statement += std::string(", ") + columnOf(part) + " char(" + std::to_string(widthOf(part)) + ") COLLATE RTRIM";
  }
  return statement + ", mlen integer, PRIMARY KEY (" + sumKeyColumns(table) + ")) WITHOUT ROWID";
}

std::string upsertSumStatement(const SumTable& table, bool building) {
  std::string values = "?";
  for (std::size_t i = 0; i <= table.key.size(); ++i) values += ", ?";
  return "Insert into " + sumTableName(table, building) + " Values(" + values + ")" + upsertSumClause(table);
}

namespace {

std::string upsertSumClause(const SumTable& table) {
  return " on conflict (" + sumKeyColumns(table) +
         ") do update set mlen = case when excluded.mlen is null then mlen when mlen is null then excluded.mlen"
         " else mlen + excluded.mlen end";
}

}  // namespace

std::string sumKeyColumns(const SumTable& table, const std::string& order) {
  std::string columns = "dir" + order;
  for (SumPart part : table.key) columns += std::string(", ") + columnOf(part) + order;
  return columns;
}

std::vector<std::string> sumsOfRowsStatements(const SumTable& table, const std::string& into) {
  std::vector<std::string> statements;
  for (const bool download : {true, false}) {
    // The reports' comparisons: the columns' own collation (trailing blanks
    // do not count), a null as the empty text.
    const auto column = [download](SumPart part) -> std::string {
      switch (part) {
        case SumPart::Wan: return "wan";
        case SumPart::Hour: return "rech";
        case SumPart::Local: return download ? "dstip" : "srcip";
        case SumPart::Remote: return download ? "srcip" : "dstip";
        case SumPart::Proto: return "proto";
        case SumPart::Port: return download ? "spt" : "dpt";
      }
      return "";
    };
    const std::string dir = download ? "in" : "out";
    std::string select = "'" + dir + "'", group;
    for (SumPart part : table.key) {
      select += ", ifnull(" + column(part) + ", '')";
      group += (group.empty() ? "" : ", ") + column(part);
    }
    // A null and an empty text are one key: the second adds to the first.
    statements.push_back("Insert into " + into + " Select " + select +
                         ", sum(mlen) from main.logdbtbl where rowid <= ?1 and handle = 'ACCEPT' and dir = '" + dir +
                         "' group by " + group + upsertSumClause(table));
  }
  return statements;
}

void executeAsWritten(DbConnection& day, const std::string& statement) {
  if (sqlite3_exec(day.handle(), statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throwEngineError(day.handle(), statement);
  }
}

}  // namespace qv
