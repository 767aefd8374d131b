#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/query.h"
#include "report_period.h"

namespace qv {

// The traffic of each hour of a day; hours without a row have none.
using HourlyTraffic = std::array<std::optional<double>, 24>;

// The hours of an hourly report's result: `rech` and the sum field.
// The query's current row is where it was afterwards.
HourlyTraffic hourlyTrafficOf(DbQuery& query, std::string_view sumField);

// A slot along a chart's bottom: the label written under it (empty: none,
// where labels would crowd), its name in the bar's data attribute, its name
// in the bar's tooltip, and its traffic (none: no bar).
struct ChartSlot {
  std::string label;
  std::string name;
  std::string caption;
  std::optional<double> value;
};

// A bar chart as inline SVG: one slot after the other along the bottom, a bar
// for each slot with traffic, a traffic axis with round steps in bytes, KB,
// MB or GB (units of 1024). Each bar carries its slot's name and value
// (`data-<dataName>`, data-value) and a tooltip. No slot with traffic: no
// chart (empty text).
std::string renderBarChart(const std::vector<ChartSlot>& slots, std::string_view id, std::string_view dataName);

// The day's chart: hours 00 to 23 (id "hourly-chart", data-hour "00".."23").
std::string renderHourlyChart(const HourlyTraffic& hours);

// The period's chart: one bar per day (id "daily-chart", data-day
// "yyyy-mm-dd"), labelled "mm/dd" as often as they fit.
std::string renderDailyChart(const std::vector<Day>& days, const std::vector<std::optional<double>>& traffic);

// A tiny chart of a row's days without axis or labels (class "sparkline"),
// each bar scaled to the largest; a day without traffic leaves a gap.
std::string renderSparkline(const std::vector<std::optional<double>>& days, std::string_view title);

// "1.5 MB": a traffic figure in the largest unit of 1024 that keeps it >= 1.
std::string readableTraffic(double bytes);

}  // namespace qv
