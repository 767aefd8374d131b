// The bar chart of the hourly pages and its readable traffic units.
#include <regex>

#include <gtest/gtest.h>

#include "traffic_chart.h"

namespace qv {
namespace {

// 1023.99 shows as "1024 bytes", not "1 KB", so the unit follows the unrounded value; 1536 gives
// 1.5 KB, and a whole result drops its decimals, as in "1 KB" and "3 GB".
TEST(HourlyChart, TrafficShowsInTheLargestUnitOf1024) {
  const std::pair<double, const char*> cases[] = {
      {0, "0 bytes"},        {900, "900 bytes"},         {1024, "1 KB"},       {1536, "1.5 KB"},
      {1048576, "1 MB"},     {5.5 * 1048576, "5.5 MB"},  {3.0 * (1 << 30), "3 GB"}, {1023.99, "1024 bytes"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(readableTraffic(bytes), text) << bytes;
}

struct Bar {
  std::string hour;
  double value;
  double height;
};

// The regex needs data-hour, data-value and height in that order within one tag and an integer
// data-value, so a bar written otherwise is silently missing from the result.
std::vector<Bar> barsOf(const std::string& svg) {
  const std::regex bar(R"re(data-hour="(\d\d)" data-value="(\d+)"[^>]* height="([0-9.]+)")re");
  std::vector<Bar> bars;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator(); ++it) {
    bars.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3])});
  }
  return bars;
}

TEST(HourlyChart, OneBarPerHourWithTrafficScaledToTheLargest) {
  HourlyTraffic hours;
  hours[0] = 2 * 1048576.0;
  hours[9] = 7.5 * 1048576.0;
  hours[23] = 100;
  const std::string svg = renderHourlyChart(hours);
  const std::vector<Bar> bars = barsOf(svg);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].hour, "00");
  EXPECT_EQ(bars[1].hour, "09");
  EXPECT_EQ(bars[2].hour, "23");
  EXPECT_GT(bars[1].height, bars[0].height);
  EXPECT_GT(bars[0].height, bars[2].height);
  // Heights scale with traffic: 7.5 MB over 2 MB is a ratio of 3.75, within 0.01.
  EXPECT_NEAR(bars[1].height / bars[0].height, 7.5 / 2, 0.01);
  for (int hour = 0; hour < 24; ++hour) {
    EXPECT_NE(svg.find(">" + std::string(hour < 10 ? "0" : "") + std::to_string(hour) + "<"), std::string::npos);
  }
  // The largest hour holds 7.5 MB, so the top axis label is 8 MB.
  EXPECT_NE(svg.find(">8 MB<"), std::string::npos) << "the axis reaches a round value above the largest hour";

}

TEST(HourlyChart, NoChartUntilAnHourHasARow) {
  EXPECT_EQ(renderHourlyChart(HourlyTraffic{}), "") << "before the first Ok, or a result without rows";
  HourlyTraffic quiet;
  quiet[3] = 0;
  const std::string svg = renderHourlyChart(quiet);
  // An hour set to 0 still counts as present, so HourlyTraffic tells an hour with rows summing to
  // zero from an hour with no rows.
  ASSERT_EQ(barsOf(svg).size(), 1u) << "an hour whose rows sum to nothing is still a result";
  EXPECT_EQ(barsOf(svg)[0].height, 0);
}

}  // namespace
}  // namespace qv
