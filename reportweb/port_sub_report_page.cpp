/*
 * A sub-report page about one service. The protocol and port boxes join the date fields, and Ok
 * runs the derived page's statement. A drill-down sets every field and then presses Ok itself.
 */
#include "port_sub_report_page.h"

#include "report_figures.h"

#include "hourly_chart.h"

namespace qv {

PortSubReportPage::PortSubReportPage(WebSession& session, std::string title, std::string clientLabel, DbQuery& query,
                                     std::vector<GridColumn> columns, GridLook look)
    : ReportPage(session, std::move(title), std::move(clientLabel)),
      query_(query),
      columns_(std::move(columns)),
      look_(look) {
  // Positions 0, 1 and 2, the values protocolPosition returns.
  adProto.items = {"TCP", "UDP", "ICMP"};
  IWAppFormCreate();
  adProto.select(0);
}

void PortSubReportPage::applyFields(const FormFields& fields) {
  ReportPage::applyFields(fields);
  adProto.applyField(fields, "adProto");
  adPort.applyField(fields, "adPort");
}

bool PortSubReportPage::handleEvent(const std::string& event, const std::string&) {
  if (event != "IWOKbtn") return false;
  IWOKbtnClick();
  return true;
}

void PortSubReportPage::ApplySelection(int client, int month, int day, int direction, int protocol,
                                       const std::string& year, const std::string& port) {
  selectDay(client, month, day, direction, year);
  adProto.select(protocol);
  adPort.text = port;
  // Runs as if the user pressed Ok, so the drill-down shows its result at once.
  IWOKbtnClick();
}

std::string PortSubReportPage::renderContent() {
  // The hourly chart appears only after showHourlyChartOf has named a sum field.
  return renderTitleBar() +
         renderSelectionBar(adProto.render("adProto") + adPort.render("adPort", 50),
                            renderEventButton("IWOKbtn", "Ok"), PageFieldsAt::BeforeDirection) +
         renderStateLine() +
         (chartSumField_ ? renderHourlyChart(hourlyTrafficOf(query_, chartSumField_)) : "") +
         renderGrid(query_, columns_, look_);
}

StatementParameters PortSubReportPage::serviceParameters() const {
  const std::string port = trimmedBlanks(adPort.text);
  // Only the blank test uses the trimmed text; a port that is not blank is bound as typed, blanks
  // included.
  return {{"proto", adProto.text()}, {"port", port.empty() ? DbValue{} : DbValue{adPort.text}}};
}

int protocolPosition(const std::string& proto) {
  const std::string trimmed = trimmedBlanks(proto);
  if (trimmed == "UDP") return 1;
  if (trimmed == "ICMP") return 2;
  return 0;
}

}  // namespace qv
