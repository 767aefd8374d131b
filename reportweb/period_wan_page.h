#pragma once

#include <map>

#include "period_page.h"

namespace qv {

// The WAN links over a period: each link's total and share, largest first
// (grid "period-links"); a bar chart of each day's traffic over all links;
// and a table of the days with a column per link and their total, closed by
// a row of each link's total ("合計"), which is also its CSV file.
class PeriodWanPage : public PeriodPage {
 public:
  PeriodWanPage(WebSession& session, const PeriodReportDefinition& report) : PeriodPage(session, report) {}

  // The links of the period on view, ranked, and each day's sums by link.
  const std::vector<PeriodRow>& links() const { return links_; }
  const std::vector<std::map<std::string, TrafficSum>>& daysByLink() const { return byDay_; }

 protected:
  void runReport(const Run& run, ClientPeriod& days) override;
  std::string renderResult() override;
  std::string resultCsv(const Run& run) override;
  bool hasRows() const override { return !links_.empty(); }

 private:
  // The table of the days and the columns that show it.
  std::vector<GridColumn> dayColumns() const;
  TableRows dayTable() const;

  std::vector<Day> days_;
  std::vector<PeriodRow> links_;
  TrafficSum total_;
  std::vector<std::map<std::string, TrafficSum>> byDay_;
};

}  // namespace qv
