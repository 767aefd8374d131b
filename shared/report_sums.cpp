#include "report_sums.h"

#include <sqlite3.h>

#include <algorithm>

#include "address_text.h"
#include "db/statement.h"

namespace qv {
namespace {

// The parts of a connection that the sums are kept by, besides `dir`.
enum class Part { Wan, Hour, Local, Remote, Proto, Port };

struct SumTable {
  const char* name;
  std::vector<Part> key;
};

const std::vector<SumTable>& sumTables() {
  static const std::vector<SumTable> tables = {
      {"sumwan", {Part::Wan, Part::Hour}},
      {"sumlocal", {Part::Local, Part::Hour}},
      {"sumport", {Part::Proto, Part::Port, Part::Hour}},
      {"sumlocalremote", {Part::Local, Part::Remote}},
      {"sumlocalport", {Part::Local, Part::Proto, Part::Port}},
      {"sumportremote", {Part::Proto, Part::Port, Part::Remote}},
      {"sumportlocal", {Part::Proto, Part::Port, Part::Local}},
  };
  return tables;
}

// A part's column in the sum tables, declared as wide as its `logdbtbl`
// column so that it reads back padded and compares without trailing blanks.
// Sums made before IPv6 addresses were kept declare their address columns 16
// wide; with no width check on these tables, they take wider texts all the
// same.
const char* columnOf(Part part) {
  switch (part) {
    case Part::Wan: return "wan";
    case Part::Hour: return "rech";
    case Part::Local: return "localip";
    case Part::Remote: return "remoteip";
    case Part::Proto: return "proto";
    case Part::Port: return "port";
  }
  return "";
}

int widthOf(Part part) {
  switch (part) {
    case Part::Wan: return 1;
    case Part::Hour: return 2;
    case Part::Local:
    case Part::Remote: return static_cast<int>(kAddressTextWidth);
    case Part::Proto:
    case Part::Port: return 5;
  }
  return 0;
}

// The part's column of `logdbtbl` for rows of one direction.
const char* rowColumnOf(Part part, bool download) {
  switch (part) {
    case Part::Local: return download ? "dstip" : "srcip";
    case Part::Remote: return download ? "srcip" : "dstip";
    case Part::Port: return download ? "spt" : "dpt";
    default: return columnOf(part);
  }
}

std::string keyColumns(const SumTable& table) {
  std::string columns = "dir";
  for (Part part : table.key) columns += std::string(", ") + columnOf(part);
  return columns;
}

// Each table is stored in the order of its key, so a report that asks for
// one local address or one service reads only those sums. Keys are never
// null: the merger stores empty texts, and sums built from older rows take
// a null as an empty text.
std::string createStatement(const SumTable& table) {
  std::string statement = std::string("Create TABLE ") + table.name + " (dir char(3) COLLATE RTRIM";
  for (Part part : table.key) {
    statement += std::string(", ") + columnOf(part) + " char(" + std::to_string(widthOf(part)) + ") COLLATE RTRIM";
  }
  return statement + ", mlen integer, PRIMARY KEY (" + keyColumns(table) + ")) WITHOUT ROWID";
}

std::string backfillStatement(const SumTable& table, bool download) {
  const std::string dir = download ? "in" : "out";
  std::string select = "'" + dir + "'", group;
  for (Part part : table.key) {
    select += std::string(", ifnull(") + rowColumnOf(part, download) + ", '')";
    group += std::string(group.empty() ? "" : ", ") + rowColumnOf(part, download);
  }
  return std::string("Insert into ") + table.name + " Select " + select +
         ", sum(mlen) from logdbtbl where handle = 'ACCEPT' and dir = '" + dir + "' group by " + group;
}

// Null sums stay null until a number is added, as sum() over rows does.
std::string upsertStatement(const SumTable& table) {
  std::string values = "?";
  for (std::size_t i = 0; i <= table.key.size(); ++i) values += ", ?";
  return std::string("Insert into ") + table.name + " Values(" + values + ") on conflict (" + keyColumns(table) +
         ") do update set mlen = case when excluded.mlen is null then mlen when mlen is null then excluded.mlen"
         " else mlen + excluded.mlen end";
}

void execute(DbConnection& day, const std::string& statement) {
  // Run by the engine as written: these tables are this system's own
  // bookkeeping, not statements in the traffic log's dialect.
  if (sqlite3_exec(day.handle(), statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throwEngineError(day.handle(), statement);
  }
}

}  // namespace

bool hasReportSums(DbConnection& day) {
  const PreparedStatement lookup = prepareSingleStatement(
      day.handle(), "Select 1 from sqlite_master where type = 'table' and name = 'sumportlocal'");
  const int result = sqlite3_step(lookup.get());
  if (result != SQLITE_ROW && result != SQLITE_DONE) throwEngineError(day.handle(), "looking for the report sums");
  return result == SQLITE_ROW;
}

void ensureReportSums(DbConnection& day) {
  if (hasReportSums(day)) return;
  for (const SumTable& table : sumTables()) {
    execute(day, createStatement(table));
    execute(day, backfillStatement(table, true));
    execute(day, backfillStatement(table, false));
  }
}

ReportSumsOfRows::ReportSumsOfRows() : sums_(sumTables().size()) {}

void ReportSumsOfRows::add(std::string_view rech, std::string_view handle, std::string_view srcip,
                           std::string_view dstip, std::string_view proto, std::string_view spt, std::string_view dpt,
                           std::string_view dir, std::string_view wan, std::optional<std::int64_t> mlen) {
  if (handle != "ACCEPT") return;
  const bool download = dir == "in";
  if (!download && dir != "out") return;
  const auto text = [&](Part part) -> std::string_view {
    switch (part) {
      case Part::Wan: return wan;
      case Part::Hour: return rech;
      case Part::Local: return download ? dstip : srcip;
      case Part::Remote: return download ? srcip : dstip;
      case Part::Proto: return proto;
      case Part::Port: return download ? spt : dpt;
    }
    return {};
  };
  const auto append = [this](std::string_view part) {
    key_ += static_cast<char>(part.size() >> 8);
    key_ += static_cast<char>(part.size() & 0xff);
    key_ += part;
  };
  for (std::size_t t = 0; t < sumTables().size(); ++t) {
    key_.clear();
    append(dir);
    for (Part part : sumTables()[t].key) append(text(part));
    auto found = sums_[t].find(key_);
    if (found == sums_[t].end()) found = sums_[t].emplace(key_, std::nullopt).first;
    if (mlen) found->second = found->second.value_or(0) + *mlen;
  }
}

void ReportSumsOfRows::addTo(DbConnection& day) const {
  for (std::size_t t = 0; t < sumTables().size(); ++t) {
    if (sums_[t].empty()) continue;
    const PreparedStatement insert = prepareSingleStatement(day.handle(), upsertStatement(sumTables()[t]));
    // In key order, so that the upserts walk each table's tree from one end to the other.
    std::vector<const std::pair<const std::string, std::optional<std::int64_t>>*> entries;
    entries.reserve(sums_[t].size());
    for (const auto& entry : sums_[t]) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : entries) {
      const std::string& key = entry->first;
      const std::optional<std::int64_t>& sum = entry->second;
      int column = 0;
      for (std::size_t at = 0; at + 2 <= key.size();) {
        const std::size_t length = static_cast<unsigned char>(key[at]) << 8 | static_cast<unsigned char>(key[at + 1]);
        sqlite3_bind_text(insert.get(), ++column, key.data() + at + 2, static_cast<int>(length), SQLITE_STATIC);
        at += 2 + length;
      }
      if (sum) {
        sqlite3_bind_int64(insert.get(), ++column, *sum);
      } else {
        sqlite3_bind_null(insert.get(), ++column);
      }
      if (sqlite3_step(insert.get()) != SQLITE_DONE) throwEngineError(day.handle(), sumTables()[t].name);
      sqlite3_reset(insert.get());
    }
  }
}

}  // namespace qv
