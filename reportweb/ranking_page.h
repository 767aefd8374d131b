#pragma once

#include "report_page.h"

namespace qv {

// A report page that lists totals and opens sub-reports of its rows (its
// catalog row's RankingRole): the sub-report bar (`adSelect`, and `Gobtn`
// where the page opens sub-reports through it) and the grid are shown only
// while the page's query holds rows.
class RankingPage : public ReportPage {
 public:
  RankingPage(WebSession& session, const ReportDefinition& report);

  void applyFields(const FormFields& fields) override;
  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  bool gridShown() const override { return subReportBarAndGridVisible; }

  // Ok (`IWButton1Click`): runs the report on the selected day, then shows
  // the sub-report bar and the grid only if the query holds rows, whether or
  // not a day file was found. A query at its end and its start (empty,
  // closed, never run) holds none.
  void IWButton1Click();
  // A click on the link of the grid's first column, with the row's value
  // (`IWDBGridColumns0Click`; the port ranking's is `IWDBGrid1Columns0Click`):
  // the first row with that value becomes the current row; where the page
  // drills down by its link, the sub-report chosen in `adSelect` opens on it.
  void IWDBGridColumns0Click(const std::string& value);
  // Go (`GobtnClick`): the sub-report chosen in `adSelect` opens on the current row.
  void GobtnClick();

  ComboBox adSelect;
  bool subReportBarAndGridVisible = false;

 private:
  const RankingRole& role() const { return *report().ranking(); }
  const GridColumn& linkColumn() const { return report().columns.front(); }
  // Opens the sub-report at the position of `adSelect` on the current row
  // with this page's selection; nothing at any other position.
  void openSubReport();
};

}  // namespace qv
