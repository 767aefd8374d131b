/*
 * Reports the WAN links over a period from stored state. runReport folds each (day, link, sum)
 * that the period's days yield into sums by link for each day and for the whole period, then ranks
 * the links. renderResult and resultCsv only read what runReport stored. dayColumns and dayTable
 * list the same fields in the same order (date, one per ranked link, total), so the day grid and
 * its CSV line up.
 */
#include "period_wan_page.h"

#include <cstdio>

#include "csv_export.h"
#include "period_days_page.h"
#include "traffic_chart.h"

namespace qv {
namespace {

// The field of a link's column in the day table; for example link "2" gives "wan:2". dayColumns
// and dayTable must build it the same way.
std::string linkField(const std::string& link) { return "wan:" + link; }

// A sum that tests false becomes a null value, so a day without traffic on a link shows an empty
// cell, not 0.
DbValue valueOf(const TrafficSum& sum) { return sum ? DbValue(*sum) : DbValue(); }


}  // namespace

void PeriodWanPage::runReport(const Run& run, ClientPeriod& days) {
  // One map per day of the period, indexed by the day position the visit hands over, which must
  // stay below dayCount.
  std::vector<std::map<std::string, TrafficSum>> byDay(run.period.dayCount());
  std::map<std::string, TrafficSum> totals;
  days.visit(report().statement(run.direction), run.item,
             [&](std::size_t day, std::vector<std::string>& key, TrafficSum sum) {
               addTraffic(byDay[day][key.front()], sum);
               addTraffic(totals[key.front()], sum);
             });
  std::vector<PeriodRow> links;
  TrafficSum total;
  for (const auto& [link, sum] : totals) {
    links.push_back({{link}, sum});
    addTraffic(total, sum);
  }
  rankRows(links);
  // The members are replaced only after the visit and the ranking have both finished, so a visit
  // that throws leaves the previous result in place.
  days_ = run.period.days();
  links_ = std::move(links);
  total_ = total;
  byDay_ = std::move(byDay);
}

std::vector<GridColumn> PeriodWanPage::dayColumns() const {
  std::vector<GridColumn> columns = {{"date", "日期"}};
  for (const PeriodRow& link : links_) {
    columns.push_back({linkField(link.key.front()), "WAN " + link.key.front(), GridColumn::Kind::Traffic});
  }
  columns.push_back({"total", "合計", GridColumn::Kind::Traffic});
  return columns;
}

TableRows PeriodWanPage::dayTable() const {
  std::vector<std::string> fields = {"date"};
  for (const PeriodRow& link : links_) fields.push_back(linkField(link.key.front()));
  fields.push_back("total");
  TableRows table(fields);
  for (std::size_t day = 0; day < days_.size(); ++day) {
    std::vector<DbValue> row = {dateText(days_[day])};
    TrafficSum dayTotal;
    for (const PeriodRow& link : links_) {
      const auto found = byDay_[day].find(link.key.front());
      const TrafficSum sum = found == byDay_[day].end() ? TrafficSum() : found->second;
      row.push_back(valueOf(sum));
      addTraffic(dayTotal, sum);
    }
    row.push_back(valueOf(dayTotal));
    table.add(std::move(row));
  }
  std::vector<DbValue> totals = {std::string("合計")};
  for (const PeriodRow& link : links_) totals.push_back(valueOf(link.sum));
  totals.push_back(valueOf(total_));
  table.add(std::move(totals));
  return table;
}

std::string PeriodWanPage::renderResult() {
  if (links_.empty()) return "";
  TableRows linkRows({"wan", "traffic", "share"});
  for (const PeriodRow& link : links_) linkRows.add({link.key.front(), valueOf(link.sum), shareText(link.sum, total_)});
  std::vector<std::optional<double>> values;
  for (const auto& links : byDay_) {
    TrafficSum dayTotal;
    for (const auto& [link, sum] : links) addTraffic(dayTotal, sum);
    // Each bar is the day's sum over all links, the same value as the day's total column in
    // dayTable.
    values.push_back(chartValue(dayTotal));
  }
  TableRows days = dayTable();
  return renderGrid(linkRows, report().columns, report().look, std::nullopt, "period-links") +
         renderDailyChart(days_, values) + renderGrid(days, dayColumns(), report().look);
}

std::string PeriodWanPage::resultCsv(const Run&) {
  TableRows days = dayTable();
  return qv::resultCsv(days, dayColumns());
}

}  // namespace qv
