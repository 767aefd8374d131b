/*
 * Runs a per-day report for one local address or service over a period, and shows it as a daily
 * chart plus a table. runReport stores the period's days and one traffic sum per day side by side.
 * table, renderResult and the CSV all read those two vectors by the same index.
 */
#include "period_days_page.h"

#include <algorithm>

#include "csv_export.h"
#include "traffic_chart.h"

namespace qv {

std::optional<double> chartValue(const TrafficSum& sum) {
  // An empty sum stays empty rather than becoming 0, so a day without data is told apart from a
  // day with no traffic.
  if (!sum) return std::nullopt;
  return static_cast<double>(*sum);
}

void PeriodDaysPage::runReport(const Run& run, ClientPeriod& days) {
  // The query runs before either member changes, so an exception from it leaves the previous days
  // and traffic together.
  std::vector<TrafficSum> traffic = days.daily(report().statement(run.direction), run.item);
  days_ = run.period.days();
  traffic_ = std::move(traffic);
}

bool PeriodDaysPage::hasRows() const {
  return std::any_of(traffic_.begin(), traffic_.end(), [](const TrafficSum& sum) { return sum.has_value(); });
}

TableRows PeriodDaysPage::table() const {
  TableRows table({"date", "traffic", "average"});
  for (std::size_t i = 0; i < days_.size(); ++i) {
    const TrafficSum& sum = traffic_[i];
    table.add({dateText(days_[i]), sum ? DbValue(*sum) : DbValue(),
               sum ? DbValue(static_cast<double>(*sum) / 86400) : DbValue()});
  }
  return table;
}

std::string PeriodDaysPage::renderResult() {
  // When every day of the period is empty, neither the chart nor the table is drawn.
  if (!hasRows()) return "";
  std::vector<std::optional<double>> values;
  for (const TrafficSum& sum : traffic_) values.push_back(chartValue(sum));
  TableRows rows = table();
  return renderDailyChart(days_, values) + renderGrid(rows, report().columns, report().look);
}

std::string PeriodDaysPage::resultCsv(const Run&) {
  TableRows rows = table();
  return qv::resultCsv(rows, report().columns);
}

}  // namespace qv
