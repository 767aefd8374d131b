/*
 * Draws traffic as inline SVG. hourlyTrafficOf sums a query's rows into 24 hourly slots;
 * renderHourlyChart and renderDailyChart turn hours or days into ChartSlot lists; renderBarChart
 * lays them on a fixed 660 by 220 frame with an axis in round steps and a tooltip per bar.
 * readableTraffic writes each byte count in a 1024-based unit for the axis labels and tooltips.
 * renderSparkline draws a small chart with neither axis nor labels.
 */
#include "traffic_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "html.h"
#include "local_time.h"

namespace qv {
namespace {

constexpr int kWidth = 660, kHeight = 220;
constexpr int kLeft = 70, kRight = 10, kTop = 10, kBottom = 24;
// The plot area is 660 - 70 - 10 = 580 pixels wide and 220 - 10 - 24 = 186 tall.
constexpr int kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;
constexpr const char* kBarColour = "rgb(42, 89, 160)";

// The smallest round step (1, 2 or 5 times a power of ten, in the unit of
// the axis's top) that covers `top` in four steps or fewer.
double roundStep(double top) {
  // E.g. top 7.3: rough 1.825, power 1, factor 2, so step 2 and the axis reaches 8 in four steps;
  // top 450: rough 112.5, power 100, step 200.
  const double rough = top / 4;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string wholeNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

std::string readableTraffic(double bytes) {
  const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
  int unit = 0;
  // Stops at TB. 1536 bytes give "1.5 KB"; 2048 give "2 KB", since a value within 0.05 of a whole
  // number loses its decimal.
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  const bool whole = std::fabs(bytes - std::round(bytes)) < 0.05;
  std::snprintf(text, sizeof text, whole ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

HourlyTraffic hourlyTrafficOf(DbQuery& query, std::string_view sumField) {
  HourlyTraffic hours;
  if (!query.isOpen() || query.recordCount() == 0) return hours;
  // The cursor is put back afterwards, so reading the sums does not move the caller's current
  // record.
  const std::size_t current = query.recNo();
  for (query.first(); !query.eof(); query.next()) {
    const std::string hour = query.fieldAsText("rech");
    // Only a rech starting with two digits, the first 0 to 2, counts; 24 to 29 and null sums are
    // skipped next.
    if (hour.size() < 2 || hour[0] < '0' || hour[0] > '2' || hour[1] < '0' || hour[1] > '9') continue;
    const int index = (hour[0] - '0') * 10 + (hour[1] - '0');
    if (index > 23 || query.fieldIsNull(sumField)) continue;
    // An hour stays empty until a row for it appears, so an hour without rows has no bar while one
    // summing to zero has a zero-height bar.
    hours[static_cast<std::size_t>(index)] = hours[static_cast<std::size_t>(index)].value_or(0) +
                                             query.fieldAsFloat(sumField);
  }
  query.moveToRecord(current);
  return hours;
}

std::string renderBarChart(const std::vector<ChartSlot>& slots, std::string_view id, std::string_view dataName) {
  // Before the first Ok, or for a selection without rows, an empty frame
  // with a made-up axis would only look like a broken result.
  if (std::none_of(slots.begin(), slots.end(), [](const ChartSlot& slot) { return slot.value.has_value(); })) {
    return "";
  }
  double largest = 0;
  for (const ChartSlot& slot : slots) largest = std::max(largest, slot.value.value_or(0));
  // The axis counts in the unit of the largest slot, in round steps.
  double unitBytes = 1;
  while (largest / unitBytes >= 1024 && unitBytes < std::pow(1024.0, 4)) unitBytes *= 1024;
  // E.g. largest 3,500,000 bytes: unitBytes becomes 1024², about 3.34 MB; roundStep gives 1, so
  // step is 1 MB and top 4 MB. A largest of 0 gives step and top 1, avoiding a division by zero.
  const double step = largest > 0 ? roundStep(largest / unitBytes) * unitBytes : 1;
  const double top = largest > 0 ? std::ceil(largest / step) * step : 1;

  std::string svg = "<svg id=\"" + escapeHtml(id) + "\" class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" role=\"img\">";
  svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
         std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(kPlotHeight) +
         "\" fill=\"white\" stroke=\"gray\"/>";
  // The 0.0001 slack keeps the top tick when repeated additions of step fall just past top.
  for (double tick = 0; tick <= top * 1.0001; tick += step) {
    const double y = kTop + kPlotHeight - tick / top * kPlotHeight;
    svg += "<line x1=\"" + std::to_string(kLeft - 4) + "\" x2=\"" + std::to_string(kLeft + kPlotWidth) + "\" y1=\"" +
           number(y) + "\" y2=\"" + number(y) + "\" stroke=\"gainsboro\"/>";
    svg += "<text class=\"axis\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + number(y + 4) +
           "\" text-anchor=\"end\" font-size=\"10\">" + escapeHtml(readableTraffic(tick)) + "</text>";
  }
  // slots is not empty here, since at least one slot has a value.
  const double slotWidth = static_cast<double>(kPlotWidth) / static_cast<double>(slots.size());
  // A gap between bars while they are wide enough to keep one.
  const double gap = std::min(2.0, slotWidth / 4);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const ChartSlot& slot = slots[i];
    const double x = kLeft + slotWidth * static_cast<double>(i);
    if (!slot.label.empty()) {
      svg += "<text class=\"slot\" x=\"" + number(x + slotWidth / 2) + "\" y=\"" + std::to_string(kHeight - 8) +
             "\" text-anchor=\"middle\" font-size=\"10\">" + escapeHtml(slot.label) + "</text>";
    }
    // A slot without a value keeps its label but has no bar.
    if (!slot.value) continue;
    const double height = *slot.value / top * kPlotHeight;
    svg += "<rect class=\"bar\" data-" + escapeHtml(dataName) + "=\"" + escapeHtml(slot.name) + "\" data-value=\"" +
           wholeNumber(*slot.value) + "\" x=\"" + number(x + gap) + "\" y=\"" +
           number(kTop + kPlotHeight - height) + "\" width=\"" + number(slotWidth - 2 * gap) + "\" height=\"" +
           number(height) + "\" fill=\"" + kBarColour + "\"><title>" + escapeHtml(slot.caption) + " " +
           escapeHtml(readableTraffic(*slot.value)) + "</title></rect>";
  }
  return svg + "</svg>";
}

std::string renderHourlyChart(const HourlyTraffic& hours) {
  std::vector<ChartSlot> slots;
  for (std::size_t hour = 0; hour < hours.size(); ++hour) {
    const std::string label = twoDigits(static_cast<int>(hour));
    slots.push_back({label, label, label + ":00", hours[hour]});
  }
  return renderBarChart(slots, "hourly-chart", "hour");
}

std::string renderDailyChart(const std::vector<Day>& days, const std::vector<std::optional<double>>& traffic) {
  // A label "mm/dd" takes about 36 pixels of the plot.
  const std::size_t every = std::max<std::size_t>(1, (days.size() * 36 + kPlotWidth - 1) / kPlotWidth);
  std::vector<ChartSlot> slots;
  for (std::size_t i = 0; i < days.size(); ++i) {
    const std::string date = dateText(days[i]);
    std::string name = date;
    std::replace(name.begin(), name.end(), '/', '-');
    // The label is the date text without its first five characters, on every every-th day; the
    // name, used in the data attribute, has '-' for '/'.
    slots.push_back({i % every == 0 ? date.substr(5) : "", name, date, traffic[i]});
  }
  return renderBarChart(slots, "daily-chart", "day");
}

std::string renderSparkline(const std::vector<std::optional<double>>& days, std::string_view title) {
  constexpr int kSparkWidth = 90, kSparkHeight = 18;
  double largest = 0;
  for (const auto& day : days) largest = std::max(largest, day.value_or(0));
  std::string svg = "<svg class=\"sparkline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kSparkWidth) + "\" height=\"" + std::to_string(kSparkHeight) + "\" role=\"img\"><title>" +
                    escapeHtml(title) + "</title>";
  // No days gives width 0 and an empty picture.
  const double slotWidth = days.empty() ? 0 : static_cast<double>(kSparkWidth) / static_cast<double>(days.size());
  for (std::size_t i = 0; i < days.size(); ++i) {
    if (!days[i] || largest <= 0) continue;
    // Each day with a value gets at least one pixel, so a small day stays visible; when no day is
    // above zero, largest stays 0 and nothing is drawn.
    const double height = std::max(1.0, *days[i] / largest * kSparkHeight);
    svg += "<rect x=\"" + number(slotWidth * static_cast<double>(i)) + "\" y=\"" + number(kSparkHeight - height) +
           "\" width=\"" + number(std::max(1.0, slotWidth - 1)) + "\" height=\"" + number(height) + "\" fill=\"" +
           kBarColour + "\"/>";
  }
  return svg + "</svg>";
}

}  // namespace qv
