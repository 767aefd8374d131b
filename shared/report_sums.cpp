#include "report_sums.h"

#include <sqlite3.h>

#include <array>

#include "db/statement.h"

namespace qv {
namespace {

struct SumTable {
  const char* name;
  const char* create;
  const char* keyColumns;
};

// The texts are declared as wide as their `logdbtbl` columns, so they read
// back padded and compare without trailing blanks alike.
constexpr std::array<SumTable, 4> kSumTables{{
    {"sumwan", "Create TABLE sumwan (dir char(3), wan char(1), rech char(2), mlen integer)", "dir, wan, rech"},
    {"sumlocal", "Create TABLE sumlocal (dir char(3), localip char(16), rech char(2), mlen integer)",
     "dir, localip, rech"},
    {"sumport", "Create TABLE sumport (dir char(3), proto char(5), port char(5), rech char(2), mlen integer)",
     "dir, proto, port, rech"},
    {"sumpair",
     "Create TABLE sumpair (dir char(3), localip char(16), remoteip char(16), proto char(5), port char(5), "
     "mlen integer)",
     "dir, localip, remoteip, proto, port"},
}};

// Both directions of a backfill: the sum table's columns taken from the
// direction's columns of `logdbtbl`.
constexpr std::array<const char*, 4> kBackfills{{
    "Insert into sumwan Select '%DIR%', wan, rech, sum(mlen) from logdbtbl"
    " where handle = 'ACCEPT' and dir = '%DIR%' group by wan, rech",
    "Insert into sumlocal Select '%DIR%', %LOCAL%, rech, sum(mlen) from logdbtbl"
    " where handle = 'ACCEPT' and dir = '%DIR%' group by %LOCAL%, rech",
    "Insert into sumport Select '%DIR%', proto, %PORT%, rech, sum(mlen) from logdbtbl"
    " where handle = 'ACCEPT' and dir = '%DIR%' group by proto, %PORT%, rech",
    "Insert into sumpair Select '%DIR%', %LOCAL%, %REMOTE%, proto, %PORT%, sum(mlen) from logdbtbl"
    " where handle = 'ACCEPT' and dir = '%DIR%' group by %LOCAL%, %REMOTE%, proto, %PORT%",
}};

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string backfillFor(const char* statement, bool download) {
  std::string text = replaceAll(statement, "%DIR%", download ? "in" : "out");
  text = replaceAll(text, "%LOCAL%", download ? "dstip" : "srcip");
  text = replaceAll(text, "%REMOTE%", download ? "srcip" : "dstip");
  return replaceAll(text, "%PORT%", download ? "spt" : "dpt");
}

// Null sums stay null until a number is added, as sum() over rows does.
constexpr const char* kAddSum =
    " do update set mlen = case when excluded.mlen is null then mlen when mlen is null then excluded.mlen"
    " else mlen + excluded.mlen end";

void addSum(std::optional<std::int64_t>& sum, std::optional<std::int64_t> mlen) {
  if (mlen) sum = sum.value_or(0) + *mlen;
}

template <typename Key>
void upsert(DbConnection& day, const SumTable& table, const std::map<Key, std::optional<std::int64_t>>& sums) {
  if (sums.empty()) return;
  constexpr std::size_t kKeyTexts = std::tuple_size_v<Key>;
  std::string statement = std::string("Insert into ") + table.name + " Values(";
  for (std::size_t i = 0; i <= kKeyTexts; ++i) statement += i ? ", ?" : "?";
  statement += std::string(") on conflict (") + table.keyColumns + ")" + kAddSum;
  const PreparedStatement insert = prepareSingleStatement(day.handle(), statement);
  for (const auto& [key, sum] : sums) {
    std::apply(
        [&](const auto&... texts) {
          int column = 0;
          ((sqlite3_bind_text(insert.get(), ++column, texts.data(), static_cast<int>(texts.size()), SQLITE_STATIC)),
           ...);
        },
        key);
    if (sum) {
      sqlite3_bind_int64(insert.get(), kKeyTexts + 1, *sum);
    } else {
      sqlite3_bind_null(insert.get(), kKeyTexts + 1);
    }
    if (sqlite3_step(insert.get()) != SQLITE_DONE) throwEngineError(day.handle(), table.name);
    sqlite3_reset(insert.get());
  }
}

}  // namespace

bool hasReportSums(DbConnection& day) {
  const PreparedStatement lookup =
      prepareSingleStatement(day.handle(), "Select 1 from sqlite_master where type = 'table' and name = 'sumpair'");
  const int result = sqlite3_step(lookup.get());
  if (result != SQLITE_ROW && result != SQLITE_DONE) throwEngineError(day.handle(), "looking for the report sums");
  return result == SQLITE_ROW;
}

void ensureReportSums(DbConnection& day) {
  if (hasReportSums(day)) return;
  for (const SumTable& table : kSumTables) {
    day.execute(table.create);
    day.execute(std::string("Create UNIQUE INDEX ") + table.name + "KEY ON " + table.name + " (" + table.keyColumns +
                ")");
  }
  // The port sub-reports look up one protocol and port.
  day.execute("Create INDEX sumpairPORT ON sumpair (dir, proto, port)");
  for (const char* backfill : kBackfills) {
    day.execute(backfillFor(backfill, true));
    day.execute(backfillFor(backfill, false));
  }
}

void ReportSumsOfRows::add(std::string_view rech, std::string_view handle, std::string_view srcip,
                           std::string_view dstip, std::string_view proto, std::string_view spt, std::string_view dpt,
                           std::string_view dir, std::string_view wan, std::optional<std::int64_t> mlen) {
  if (handle != "ACCEPT") return;
  const bool download = dir == "in";
  if (!download && dir != "out") return;
  const std::string_view local = download ? dstip : srcip;
  const std::string_view remote = download ? srcip : dstip;
  const std::string_view port = download ? spt : dpt;
  const std::string d(dir);
  addSum(wan_[{d, std::string(wan), std::string(rech)}], mlen);
  addSum(local_[{d, std::string(local), std::string(rech)}], mlen);
  addSum(port_[{d, std::string(proto), std::string(port), std::string(rech)}], mlen);
  addSum(pair_[{d, std::string(local), std::string(remote), std::string(proto), std::string(port)}], mlen);
}

void ReportSumsOfRows::addTo(DbConnection& day) const {
  upsert(day, kSumTables[0], wan_);
  upsert(day, kSumTables[1], local_);
  upsert(day, kSumTables[2], port_);
  upsert(day, kSumTables[3], pair_);
}

}  // namespace qv
