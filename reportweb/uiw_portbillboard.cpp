/*
 * Port ranking page. Ok runs the port ranking statement for the chosen direction on the selected
 * day file and shows its result. A click on a port in the grid's first column opens one of three
 * port sub-reports for that port. handleEvent sends each of the two event names to its handler and
 * reports any other name as not handled. The query is the session's shared QuerySQL, which stays
 * in the session between requests.
 */
#include "uiw_portbillboard.h"

#include "uiw_portdateanaly.h"
#include "uiw_portoutaddbillborad.h"
#include "uiw_portuserbillborad.h"
#include "web_session.h"

namespace qv {

TIWportBillboard::TIWportBillboard(WebSession& session)
    : RankingPage(session, "Port 統計:", "分析IP:", {"Port 目地IP統計", "Port 使用者統計", "Port 日流量分析"}),
      QuerySQL(session.data().QuerySQL) {
  // A new port ranking always starts without a result.
  QuerySQL.close();
}

bool TIWportBillboard::handleEvent(const std::string& event, const std::string& argument) {
  if (event == "IWButton1") {
    IWButton1Click();
  } else if (event == "IWDBGrid1Columns0Click") {
    IWDBGrid1Columns0Click(argument);
  } else {
    return false;
  }
  return true;
}

// showResultOf runs whether or not a day file was found. With none, no statement runs and the
// query keeps whatever it held.
void TIWportBillboard::IWButton1Click() {
  if (const auto dayFile = existingDayFile()) {
    runStatement(QuerySQL, session_.data().ADOConnection, *dayFile, portRanking(direction()), HostNames::NotShown);
  }
  showResultOf(QuerySQL);
}

void TIWportBillboard::IWDBGrid1Columns0Click(const std::string& value) {
  // The first row with that port: a port listed under two protocols opens
  // with the protocol of the upper row.
  QuerySQL.locate("spt", value);
  const std::string port = QuerySQL.fieldAsText("spt");
  const int protocol = protocolPosition(QuerySQL.fieldAsText("proto"));
  // The position of adSelect picks the page: 0 remote addresses, 1 local users, 2 hourly. Any
  // other position opens nothing.
  std::unique_ptr<PortSubReportPage> target;
  switch (adSelect.itemIndex) {
    case 0: target = std::make_unique<Tiwportoutaddbillborad>(session_); break;
    case 1: target = std::make_unique<Tiwportuserbillborad>(session_); break;
    case 2: target = std::make_unique<Tiwportdateanaly>(session_); break;
    default: return;
  }
  // The sub-report gets this page's client, month, day and direction positions and year, plus the
  // protocol position and port of the located row.
  target->ApplySelection(adClinetip.itemIndex, adMonth.itemIndex, adDay.itemIndex, adDir.itemIndex, protocol,
                         adYear.text, port);
  session_.show(std::move(target));
}

ReportPage::ResultGrid TIWportBillboard::resultGrid() {
  return {QuerySQL,
          {{"spt", "埠號", false, "IWDBGrid1Columns0Click"}, {"sptname", " "}, {"proto", "協定"}, {"inflow", "流量", true}}};
}

std::string TIWportBillboard::renderContent() {
  std::string html =
      renderTitleBar() + renderSelectionBar("", renderEventButton("IWButton1", "Ok")) + renderStateLine();
  // While the bar and grid are hidden, the page ends after the state line.
  if (!subReportBarAndGridVisible) return html;
  // Gobtn stays hidden: the sub-reports open only through the port links.
  return html + renderSubReportBar(false) +
         renderGrid(QuerySQL, resultGrid().columns,
                    {kFrameColouredTitles.titleBackground, kFrameColouredTitles.titleColour, "royalblue"});
}

}  // namespace qv
