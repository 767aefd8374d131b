#pragma once

#include "period_page.h"

namespace qv {

// The days of one local address or service over a period: a bar chart with
// one bar per day and a table of every day with its traffic and its mean per
// second over the day's 86,400 seconds (empty on a day without traffic).
class PeriodDaysPage : public PeriodPage {
 public:
  PeriodDaysPage(WebSession& session, const PeriodReportDefinition& report) : PeriodPage(session, report) {}

  // The traffic of each day of the period on view.
  const std::vector<TrafficSum>& dayTraffic() const { return traffic_; }

 protected:
  void runReport(const Run& run, ClientPeriod& days) override;
  std::string renderResult() override;
  std::string resultCsv(const Run& run) override;
  bool hasRows() const override;

 private:
  TableRows table() const;

  std::vector<Day> days_;
  std::vector<TrafficSum> traffic_;
};

// A day's traffic as a chart's value.
std::optional<double> chartValue(const TrafficSum& sum);

}  // namespace qv
