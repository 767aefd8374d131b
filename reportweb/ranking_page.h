#pragma once

#include "report_page.h"

namespace qv {

// A report page that lists totals and opens sub-reports of its rows: the
// sub-report bar (`adSelect`, and `Gobtn` where the page offers it) and the
// grid are shown only while the page's query holds rows.
class RankingPage : public ReportPage {
 public:
  void applyFields(const FormFields& fields) override;
  bool gridShown() const override { return subReportBarAndGridVisible; }

  ComboBox adSelect;
  bool subReportBarAndGridVisible = false;

 protected:
  RankingPage(WebSession& session, std::string title, std::string clientLabel, std::vector<std::string> subReports);

  // After every Ok, whether or not a day file was found.
  void showResultOf(const DbQuery& query) { subReportBarAndGridVisible = rankingResultShown(query); }
  std::string renderSubReportBar(bool withGo) const;
};

}  // namespace qv
