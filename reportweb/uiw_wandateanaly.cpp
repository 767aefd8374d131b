/*
 * Hourly WAN page. Ok runs the hourly statement for the link in adWan and the chosen direction on
 * the selected day file. The page shows an hourly chart and a grid. ApplySelection lets the WAN
 * ranking fill in the day and the link and run Ok in one step. adWan is read back from each
 * request's form fields after the base page's own fields.
 */
#include "uiw_wandateanaly.h"

#include "hourly_chart.h"
#include "html.h"
#include "web_session.h"

namespace qv {

TiwWandateanaly::TiwWandateanaly(WebSession& session)
    : ReportPage(session, "Wan 日流量分析:", "分析IP:"), WandateanalyQry(session.data().WandateanalyQry) {
  // Link 1 is the default before the form is created.
  adWan.text = "1";
  IWAppFormCreate();
}

void TiwWandateanaly::applyFields(const FormFields& fields) {
  ReportPage::applyFields(fields);
  // The base fields are taken first, then the one-character link box.
  adWan.applyField(fields, "adWan");
}

bool TiwWandateanaly::handleEvent(const std::string& event, const std::string&) {
  // Only Ok is handled, and the event argument is ignored.
  if (event != "IWOKbtn") return false;
  IWOKbtnClick();
  return true;
}

void TiwWandateanaly::IWOKbtnClick() {
  const auto dayFile = existingDayFile();
  // Without a day file, the query keeps its earlier result.
  if (!dayFile) return;
  runStatement(WandateanalyQry, session_.data().WandateanalyCon, *dayFile, wanHourly(direction()),
               HostNames::NotShown, {{"wan", adWan.text}});
}

void TiwWandateanaly::ApplySelection(int client, int month, int day, int direction, const std::string& year,
                                     const std::string& wan) {
  selectDay(client, month, day, direction, year);
  adWan.text = wan;
  // Running Ok at once means the drill-down arrives with the result already loaded.
  IWOKbtnClick();
}

ReportPage::ResultGrid TiwWandateanaly::resultGrid() {
  return {WandateanalyQry, {{"rech", "時間"}, {"inflow", "流量", true}, {"avageflow", "平均流量", true}}};
}

std::string TiwWandateanaly::renderContent() {
  // hourlyTrafficOf runs before renderGrid and leaves the current row where it was, so the grid
  // still marks the same row.
  return renderTitleBar() +
         renderSelectionBar("<label>WAN:</label>" + adWan.render("adWan", 30), renderEventButton("IWOKbtn", "Ok")) +
         renderStateLine() +
         renderHourlyChart(hourlyTrafficOf(WandateanalyQry, "inflow")) +
         renderGrid(WandateanalyQry, resultGrid().columns);
}

}  // namespace qv
