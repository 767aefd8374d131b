/*
 * Turns an hourly report's query rows into 24 optional sums and draws them as an inline SVG bar
 * chart. hourlyTrafficOf walks the query from its first row, adding the sum field into the slot
 * named by the two-digit `rech` hour, and then returns to the row it started on. renderHourlyChart
 * picks a display unit of 1024, a round axis step from roundStep and an axis top that is a whole
 * number of steps. It then emits the plot frame, gridlines labelled by readableTraffic, the hour
 * labels and one bar per hour with a value, all placed by the shared pixel constants.
 */
#include "hourly_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "html.h"
#include "local_time.h"

namespace qv {
namespace {

constexpr int kWidth = 660, kHeight = 220;
constexpr int kLeft = 70, kRight = 10, kTop = 10, kBottom = 24;
// The plot area is 580 by 186 pixels: 660 - 70 - 10 wide and 220 - 10 - 24 high.
constexpr int kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;

// The smallest round step (1, 2 or 5 times a power of ten, in the unit of
// the axis's top) that covers `top` in four steps or fewer.
double roundStep(double top) {
  const double rough = top / 4;
  // This is the power of ten at or below a quarter of the top. For a top of 3.5, rough is 0.875
  // and power is 0.1; factors 1, 2 and 5 fall short, and 10 gives a step of 1.0.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

// SVG coordinates are written with one decimal.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string readableTraffic(double bytes) {
  const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
  int unit = 0;
  // 1536 bytes becomes 1.5 KB; the unit stops at TB however large the figure.
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  // A figure within 0.05 of a whole number drops its decimal, so 2.03 MB prints as "2 MB" while
  // 1.5 KB stays "1.5 KB".
  const bool whole = std::fabs(bytes - std::round(bytes)) < 0.05;
  std::snprintf(text, sizeof text, whole ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

HourlyTraffic hourlyTrafficOf(DbQuery& query, std::string_view sumField) {
  HourlyTraffic hours;
  // A closed or empty query gives 24 empty hours and is not moved.
  if (!query.isOpen() || query.recordCount() == 0) return hours;
  const std::size_t current = query.recNo();
  for (query.first(); !query.eof(); query.next()) {
    const std::string hour = query.fieldAsText("rech");
    // Only the first two characters are read, so "07:00" counts as hour 7; "7", "ab" and "35" are
    // skipped.
    if (hour.size() < 2 || hour[0] < '0' || hour[0] > '2' || hour[1] < '0' || hour[1] > '9') continue;
    const int index = (hour[0] - '0') * 10 + (hour[1] - '0');
    // Hours 24 to 29 pass the digit check and are dropped here. A null sum leaves its hour empty
    // unless another row fills it.
    if (index > 23 || query.fieldIsNull(sumField)) continue;
    // Several rows of the same hour add up.
    hours[static_cast<std::size_t>(index)] = hours[static_cast<std::size_t>(index)].value_or(0) +
                                             query.fieldAsFloat(sumField);
  }
  query.moveToRecord(current);
  return hours;
}

std::string renderHourlyChart(const HourlyTraffic& hours) {
  // Before the first Ok, or for a selection without rows, an empty frame
  // with a made-up axis would only look like a broken result.
  if (std::none_of(hours.begin(), hours.end(), [](const auto& hour) { return hour.has_value(); })) return "";
  double largest = 0;
  for (const auto& hour : hours) largest = std::max(largest, hour.value_or(0));
  // The axis counts in the unit of the largest hour, in round steps.
  double unitBytes = 1;
  while (largest / unitBytes >= 1024 && unitBytes < std::pow(1024.0, 4)) unitBytes *= 1024;
  // roundStep(3) is 1, so the step is 1 MB and the top 3 MB, with ticks at 0, 1, 2 and 3 MB. If
  // every hour with a row is 0, both step and top are 1 so nothing is divided by zero.
  const double step = largest > 0 ? roundStep(largest / unitBytes) * unitBytes : 1;
  const double top = largest > 0 ? std::ceil(largest / step) * step : 1;

  std::string svg = "<svg id=\"hourly-chart\" class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" role=\"img\">";
  svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
         std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(kPlotHeight) +
         "\" fill=\"white\" stroke=\"gray\"/>";
  // The small margin keeps the top tick when repeated additions of the step land a little above
  // it.
  for (double tick = 0; tick <= top * 1.0001; tick += step) {
    // SVG y grows downward: tick 0 sits at the plot's bottom (196) and the top tick at 10.
    const double y = kTop + kPlotHeight - tick / top * kPlotHeight;
    svg += "<line x1=\"" + std::to_string(kLeft - 4) + "\" x2=\"" + std::to_string(kLeft + kPlotWidth) + "\" y1=\"" +
           number(y) + "\" y2=\"" + number(y) + "\" stroke=\"gainsboro\"/>";
    svg += "<text class=\"axis\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + number(y + 4) +
           "\" text-anchor=\"end\" font-size=\"10\">" + escapeHtml(readableTraffic(tick)) + "</text>";
  }
  // Each hour gets 580 / 24, about 24.2 pixels.
  const double slot = static_cast<double>(kPlotWidth) / 24;
  for (std::size_t hour = 0; hour < hours.size(); ++hour) {
    const double x = kLeft + slot * static_cast<double>(hour);
    const std::string label = twoDigits(static_cast<int>(hour));
    svg += "<text class=\"hour\" x=\"" + number(x + slot / 2) + "\" y=\"" + std::to_string(kHeight - 8) +
           "\" text-anchor=\"middle\" font-size=\"10\">" + label + "</text>";
    // An hour without a value still gets its label but no bar.
    if (!hours[hour]) continue;
    const double height = *hours[hour] / top * kPlotHeight;
    char value[32];
    std::snprintf(value, sizeof value, "%.0f", *hours[hour]);
    // The bar is inset 2 pixels on each side of its slot.
    svg += "<rect class=\"bar\" data-hour=\"" + label + "\" data-value=\"" + value + "\" x=\"" + number(x + 2) +
           "\" y=\"" + number(kTop + kPlotHeight - height) + "\" width=\"" + number(slot - 4) + "\" height=\"" +
           number(height) + "\" fill=\"rgb(42, 89, 160)\"><title>" + label + ":00 " +
           escapeHtml(readableTraffic(*hours[hour])) + "</title></rect>";
  }
  return svg + "</svg>";
}

}  // namespace qv
