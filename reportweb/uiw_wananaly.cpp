/*
 * WAN ranking page. Ok ranks WAN links by traffic for the chosen direction on the selected day
 * file. A click on a link only moves the grid's current row, and Go then opens the hourly page for
 * the link under that row. The two steps share WananalyQry: Go reads whatever row the last click
 * located.
 */
#include "uiw_wananaly.h"

#include "uiw_wandateanaly.h"
#include "web_session.h"

namespace qv {

TiwWananaly::TiwWananaly(WebSession& session)
    : RankingPage(session, "Wan 流量統計:", "分析 IP:", {"WAN 日流量分析"}), WananalyQry(session.data().WananalyQry) {}

bool TiwWananaly::handleEvent(const std::string& event, const std::string& argument) {
  // The Ok button here is named IWOKbtn, but it still runs IWButton1Click.
  if (event == "IWOKbtn") {
    IWButton1Click();
  } else if (event == "IWDBGridColumns0Click") {
    IWDBGridColumns0Click(argument);
  } else if (event == "Gobtn") {
    GobtnClick();
  } else {
    return false;
  }
  return true;
}

void TiwWananaly::IWButton1Click() {
  if (const auto dayFile = existingDayFile()) {
    runStatement(WananalyQry, session_.data().Wananalycon, *dayFile, wanRanking(direction()), HostNames::NotShown);
  }
  showResultOf(WananalyQry);
}

// Locating the row only marks it, and the yellow current-row colour shows the choice.
void TiwWananaly::IWDBGridColumns0Click(const std::string& value) { WananalyQry.locate("wan", value); }

void TiwWananaly::GobtnClick() {
  const std::string wan = WananalyQry.fieldAsText("wan");
  // adSelect has a single entry, so only position 0 opens a page, and any other position does
  // nothing.
  if (adSelect.itemIndex != 0) return;
  auto target = std::make_unique<TiwWandateanaly>(session_);
  target->ApplySelection(adClinetip.itemIndex, adMonth.itemIndex, adDay.itemIndex, adDir.itemIndex, adYear.text, wan);
  session_.show(std::move(target));
}

ReportPage::ResultGrid TiwWananaly::resultGrid() {
  return {WananalyQry, {{"wan", "WAN", false, "IWDBGridColumns0Click"}, {"inflow", "流量", true}}};
}

std::string TiwWananaly::renderContent() {
  std::string html =
      renderTitleBar() + renderSelectionBar("", renderEventButton("IWOKbtn", "Ok")) + renderStateLine();
  if (!subReportBarAndGridVisible) return html;
  // Here the grid comes before the bar, and the bar is drawn with its Go button shown.
  html += renderGrid(WananalyQry, resultGrid().columns, {.currentRowColour = "yellow"});
  return html + renderSubReportBar(true);
}

}  // namespace qv
