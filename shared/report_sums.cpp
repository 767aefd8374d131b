/*
 * Decides whether merges keep a day file's sums, and collects a batch of rows' sums before writing
 * them. add encodes each accepted row once per table as a byte key appended to one shared buffer.
 * addTo then sorts each table's keys, folds equal ones into one sum and upserts it. Two
 * collections can be joined with the moving add before addTo runs.
 */
#include "report_sums.h"

#include <sqlite3.h>

#include <algorithm>

#include "db/statement.h"
#include "report_sums_build.h"

namespace qv {

bool hasReportSums(DbConnection& day) {
  // sumportlocal is the last of sumTables(), so it is created last here and renamed last by a
  // completed build; its presence is taken as the sign of all of them.
  const ReusedStatement lookup = day.reused("Select 1 from sqlite_master where type = 'table' and name = 'sumportlocal'");
  const int result = sqlite3_step(lookup.get());
  if (result != SQLITE_ROW && result != SQLITE_DONE) throwEngineError(day.handle(), "looking for the report sums");
  return result == SQLITE_ROW;
}

bool mergesKeepReportSums(DbConnection& day) {
  if (hasReportSums(day)) return true;
  // A begun build takes in the rows merged meanwhile through its catch-up, so the merge must not
  // add them as well.
  if (reportSumsBuildBegun(day)) return false;
  const ReusedStatement anyRow = day.reused("Select 1 from logdbtbl limit 1");
  const int result = sqlite3_step(anyRow.get());
  if (result != SQLITE_ROW && result != SQLITE_DONE) throwEngineError(day.handle(), "looking for the day's rows");
  if (result == SQLITE_ROW) return false;
  for (const SumTable& table : sumTables()) executeAsWritten(day, createSumTableStatement(table, sumTableName(table, false)));
  return true;
}

ReportSumsOfRows::ReportSumsOfRows() : sums_(sumTables().size()) {}

void ReportSumsOfRows::add(const SumRow& row) {
  for (std::size_t t = 0; t < sumTables().size(); ++t) {
    const std::size_t offset = keys_.size();
    // appendSumKey rejects a row only by handle and dir, which no table changes, and appends
    // nothing then. So a row the first table rejects is rejected by every table and leaves no
    // partial keys.
    if (!appendSumKey(sumTables()[t], row, keys_)) return;
    sums_[t].push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(keys_.size() - offset), row.mlen});
  }
}

void ReportSumsOfRows::add(ReportSumsOfRows&& other) {
  // An empty buffer means no row was accepted here, because every accepted row writes at least its
  // dir. The per-table lists are then empty too, and swapping takes over other's buffers without
  // copying.
  if (keys_.empty()) {
    keys_.swap(other.keys_);
    sums_.swap(other.sums_);
    return;
  }
  for (std::size_t t = 0; t < sumTables().size(); ++t) {
    for (const KeyedSum& entry : other.sums_[t]) {
      const std::size_t offset = keys_.size();
      keys_.append(other.keys_, entry.offset, entry.size);
      sums_[t].push_back({static_cast<std::uint32_t>(offset), entry.size, entry.sum});
    }
  }
}

void ReportSumsOfRows::addTo(DbConnection& day, bool building) const {
  const auto keyOf = [this](const KeyedSum& entry) { return std::string_view(keys_).substr(entry.offset, entry.size); };
  std::vector<const KeyedSum*> entries;
  for (std::size_t t = 0; t < sumTables().size(); ++t) {
    if (sums_[t].empty()) continue;
    // A merge adds to the same tables minute after minute.
    const ReusedStatement upsert = day.reused(upsertSumStatement(sumTables()[t], building));
    // In key order, so that equal keys come together and the upserts walk
    // each table's tree from one end to the other.
    entries.clear();
    for (const KeyedSum& entry : sums_[t]) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [&](const KeyedSum* a, const KeyedSum* b) { return keyOf(*a) < keyOf(*b); });
    for (std::size_t first = 0; first < entries.size();) {
      const std::string_view key = keyOf(*entries[first]);
      // A null sum stays null until a number is added, as sum() over rows does.
      std::optional<std::int64_t> sum;
      std::size_t next = first;
      // Example: three entries of one key with sums 5, null and 7 give 12. Only nulls leave sum
      // empty, and the upsert then keeps the stored sum.
      for (; next < entries.size() && keyOf(*entries[next]) == key; ++next) {
        if (entries[next]->sum) sum = sum.value_or(0) + *entries[next]->sum;
      }
      bindSumKey(upsert.get(), key, sum);
      if (sqlite3_step(upsert.get()) != SQLITE_DONE) throwEngineError(day.handle(), sumTables()[t].name);
      sqlite3_reset(upsert.get());
      first = next;
    }
  }
}

}  // namespace qv
