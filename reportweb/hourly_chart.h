#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "db/query.h"

namespace qv {

// The traffic of each hour of a day; hours without a row have none.
using HourlyTraffic = std::array<std::optional<double>, 24>;

// The hours of an hourly report's result: `rech` and the sum field.
// The query's current row is where it was afterwards.
HourlyTraffic hourlyTrafficOf(DbQuery& query, std::string_view sumField);

// A bar chart of the day as inline SVG: hours 00 to 23 along the bottom, one
// bar for each hour with traffic, a traffic axis with round steps in bytes,
// KB, MB or GB (units of 1024). Each bar carries its hour and value
// (data-hour, data-value) and a tooltip. No hour with a row: no chart (empty text).
std::string renderHourlyChart(const HourlyTraffic& hours);

// "1.5 MB": a traffic figure in the largest unit of 1024 that keeps it >= 1.
std::string readableTraffic(double bytes);

}  // namespace qv
