/*
 * Runs a ranking page's statement on Ok and opens the sub-report chosen in `adSelect` on the
 * current row. Every difference between ranking pages comes from the RankingRole of its catalog
 * row, read through role().
 */
#include "ranking_page.h"

#include "sub_report_page.h"
#include "web_session.h"

namespace qv {

RankingPage::RankingPage(WebSession& session, const ReportDefinition& report) : ReportPage(session, report) {
  // Positions in `adSelect` equal positions in role().subReports, and openSubReport relies on
  // that.
  for (const SubReportEntry& entry : role().subReports) adSelect.items.push_back(entry.caption);
  adSelect.itemIndex = 0;
  IWAppFormCreate();
  // Closes the session's query for this report, so a result it already holds is not shown on a new
  // page.
  if (role().startsWithoutResult) query().close();
}

void RankingPage::applyFields(const FormFields& fields) {
  ReportPage::applyFields(fields);
  adSelect.applyField(fields, "adSelect");
}

bool RankingPage::handleEvent(const std::string& event, const std::string& argument) {
  if (event == role().okButton) {
    IWButton1Click();
  } else if (event == linkColumn().clickEvent) {
    IWDBGridColumns0Click(argument);
  } else if (event == "Gobtn" && role().drillDown == DrillDown::GoButton) {
    GobtnClick();
  } else {
    return false;
  }
  return true;
}

void RankingPage::IWButton1Click() {
  if (const auto dayFile = existingDayFile()) runStatement(*dayFile);
  // When no day file is found the query keeps its previous result, so the grid stays visible with
  // it.
  subReportBarAndGridVisible = !(query().eof() && query().bof());
}

void RankingPage::IWDBGridColumns0Click(const std::string& value) {
  // The first row with that value: a port listed under two protocols opens
  // with the protocol of the upper row.
  query().locate(linkColumn().field, value);
  if (role().drillDown == DrillDown::Link) openSubReport();
}

void RankingPage::GobtnClick() { openSubReport(); }

void RankingPage::openSubReport() {
  const DbQuery& rows = query();
  DrillDownSelection selection{adClinetip.itemIndex, adMonth.itemIndex, adDay.itemIndex, adDir.itemIndex,
                               adYear.text, rows.fieldAsText(linkColumn().field)};
  const auto& entries = role().subReports;
  // The selection is built before this check; a choice out of range opens nothing.
  if (adSelect.itemIndex < 0 || adSelect.itemIndex >= static_cast<int>(entries.size())) return;
  const ReportDefinition& target = reportDefinition(entries[static_cast<std::size_t>(adSelect.itemIndex)].target);
  // Only service targets read the row's protocol into the selection.
  if (target.subReport()->item == ReportItem::Service) selection.protocol = protocolPosition(rows.fieldAsText("proto"));
  auto page = std::make_unique<SubReportPage>(session_, target);
  page->ApplySelection(selection);
  session_.show(std::move(page));
}

std::string RankingPage::renderContent() {
  std::string html = renderTitleBar() + renderSelectionBar("", renderEventButton(role().okButton, "Ok")) +
                     renderStateLine();
  if (!subReportBarAndGridVisible) return html;
  const bool byGo = role().drillDown == DrillDown::GoButton;
  // Without Go the sub-reports open only through the links of the grid.
  const std::string subReportBar =
      "<div class=\"subreport\">" + adSelect.render("adSelect") + (byGo ? renderEventButton("Gobtn", "Go") : "") +
      "</div>";
  // Go pages show the grid first and link pages show the bar first, as DrillDown describes.
  return html + (byGo ? renderResult() + subReportBar : subReportBar + renderResult());
}

}  // namespace qv
