#include "report_sums.h"

#include <sqlite3.h>

#include <algorithm>

#include "db/statement.h"
#include "report_sums_build.h"

namespace qv {

bool hasReportSums(DbConnection& day) {
  const ReusedStatement lookup = day.reused("Select 1 from sqlite_master where type = 'table' and name = 'sumportlocal'");
  const int result = sqlite3_step(lookup.get());
  if (result != SQLITE_ROW && result != SQLITE_DONE) throwEngineError(day.handle(), "looking for the report sums");
  return result == SQLITE_ROW;
}

bool mergesKeepReportSums(DbConnection& day) {
  if (hasReportSums(day)) return true;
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
    key_.clear();
    if (!appendSumKey(sumTables()[t], row, key_)) return;
    auto found = sums_[t].find(key_);
    if (found == sums_[t].end()) found = sums_[t].emplace(key_, std::nullopt).first;
    if (row.mlen) found->second = found->second.value_or(0) + *row.mlen;
  }
}

void ReportSumsOfRows::addTo(DbConnection& day, bool building) const {
  for (std::size_t t = 0; t < sumTables().size(); ++t) {
    if (sums_[t].empty()) continue;
    // A merge adds to the same tables minute after minute.
    const ReusedStatement upsert = day.reused(upsertSumStatement(sumTables()[t], building));
    // In key order, so that the upserts walk each table's tree from one end to the other.
    std::vector<const std::pair<const std::string, std::optional<std::int64_t>>*> entries;
    entries.reserve(sums_[t].size());
    for (const auto& entry : sums_[t]) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : entries) {
      bindSumKey(upsert.get(), entry->first, entry->second);
      if (sqlite3_step(upsert.get()) != SQLITE_DONE) throwEngineError(day.handle(), sumTables()[t].name);
      sqlite3_reset(upsert.get());
    }
  }
}

}  // namespace qv
