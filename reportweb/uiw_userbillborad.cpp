/*
 * User ranking page. Ok ranks local addresses by traffic for the chosen direction on the selected
 * day file. A click on an address in the grid's first column opens one of three address
 * sub-reports for it. The event names are routed by handleEvent, and any other name is reported as
 * not handled. The query is the session's UserbillboradQry. Unlike the port ranking, it is not
 * closed on construction, so an earlier result can reappear.
 */
#include "uiw_userbillborad.h"

#include "uiw_userdateanaly.h"
#include "uiw_useroutbillborad.h"
#include "uiw_userportbillborad.h"
#include "web_session.h"

namespace qv {

TiwUserbillborad::TiwUserbillborad(WebSession& session)
    : RankingPage(session, "使用者流量統計:", "分析IP:", {"使用者目地IP統計", "使用者Port統計", "使用者日流量分析"}),
      UserbillboradQry(session.data().UserbillboradQry) {}

bool TiwUserbillborad::handleEvent(const std::string& event, const std::string& argument) {
  if (event == "IWButton1") {
    IWButton1Click();
  } else if (event == "IWDBGridColumns0Click") {
    IWDBGridColumns0Click(argument);
  } else {
    return false;
  }
  return true;
}

// showResultOf is called even when no day file exists; then the query keeps its earlier state.
void TiwUserbillborad::IWButton1Click() {
  if (const auto dayFile = existingDayFile()) {
    runStatement(UserbillboradQry, session_.data().Userbillboradcon, *dayFile, userRanking(direction()),
                 HostNames::BoundAfterClosing);
  }
  showResultOf(UserbillboradQry);
}

void TiwUserbillborad::IWDBGridColumns0Click(const std::string& value) {
  // After locate, the address is read back from the current row rather than taken from the click
  // argument.
  UserbillboradQry.locate("dstip", value);
  const std::string address = UserbillboradQry.fieldAsText("dstip");
  std::unique_ptr<AddressSubReportPage> target;
  // The adSelect position chooses the page: 0 remote addresses, 1 ports, 2 hourly. Any other
  // position returns without opening a page.
  switch (adSelect.itemIndex) {
    case 0: target = std::make_unique<Tiwuseroutbillborad>(session_); break;
    case 1: target = std::make_unique<Tiwuserportbillborad>(session_); break;
    case 2: target = std::make_unique<Tiwuserdateanaly>(session_); break;
    default: return;
  }
  // The address sub-reports take no protocol, only the positions, the year and the address.
  target->ApplySelection(adClinetip.itemIndex, adMonth.itemIndex, adDay.itemIndex, adDir.itemIndex, adYear.text,
                         address);
  session_.show(std::move(target));
}

ReportPage::ResultGrid TiwUserbillborad::resultGrid() {
  return {UserbillboradQry,
          {{"dstip", "IP", false, "IWDBGridColumns0Click"}, {"computername", "電腦名稱"}, {"sumflow", "流量", true}}};
}

std::string TiwUserbillborad::renderContent() {
  std::string html =
      renderTitleBar() + renderSelectionBar("", renderEventButton("IWButton1", "Ok"), PageFieldsAt::AfterDirection, 34) +
      renderStateLine();
  // While hidden, only the title, selection and state lines render.
  if (!subReportBarAndGridVisible) return html;
  // Gobtn stays hidden: the sub-reports open only through the address links.
  return html + renderSubReportBar(false) +
         renderGrid(UserbillboradQry, resultGrid().columns, {.currentRowColour = "yellow", .scrollToCurrentRow = true});
}

}  // namespace qv
