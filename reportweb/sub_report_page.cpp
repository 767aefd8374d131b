/*
 * Builds the one-item report page. The constructor gives the item fields their starting values,
 * and applyFields reads back only the fields of the catalog row's item. IWOKbtnClick, reached by
 * the Ok event or by ApplySelection, binds itemParameters and runs the report's statement on the
 * selected day file. renderContent puts the item's fields in the selection bar above the state
 * line and the result.
 */
#include "sub_report_page.h"

#include "report_figures.h"

namespace qv {

SubReportPage::SubReportPage(WebSession& session, const ReportDefinition& report) : ReportPage(session, report) {
  // The protocol list is filled before IWAppFormCreate, and its first entry is selected only after
  // that call.
  adWan.text = "1";
  adip.text = "0.0.0.0";
  adProto.items = {"TCP", "UDP", "ICMP"};
  IWAppFormCreate();
  adProto.select(0);
}

void SubReportPage::applyFields(const FormFields& fields) {
  ReportPage::applyFields(fields);
  // Fields of the other two items keep the values they had.
  switch (item()) {
    case ReportItem::WanLink: adWan.applyField(fields, "adWan"); break;
    case ReportItem::LocalAddress: adip.applyField(fields, "adip"); break;
    case ReportItem::Service:
      adProto.applyField(fields, "adProto");
      adPort.applyField(fields, "adPort");
      break;
  }
}

bool SubReportPage::handleEvent(const std::string& event, const std::string&) {
  // Returning false leaves any other event to the caller.
  if (event != "IWOKbtn") return false;
  IWOKbtnClick();
  return true;
}

std::string SubReportPage::itemText() const {
  switch (item()) {
    case ReportItem::WanLink: return "WAN " + adWan.text;
    case ReportItem::LocalAddress: return "IP " + adip.text;
    case ReportItem::Service: return adProto.text() + " " + adPort.text;
  }
  return "";
}

StatementParameters SubReportPage::itemParameters() const {
  switch (item()) {
    case ReportItem::WanLink: return {{report().subReport()->itemParameter, adWan.text}};
    case ReportItem::LocalAddress: {
      // An address canonicalAddress rejects is bound as typed.
      const auto canonical = canonicalAddress(trimmedBlanks(adip.text));
      return {{report().subReport()->itemParameter, canonical ? *canonical : adip.text}};
    }
    case ReportItem::Service: {
      const std::string port = trimmedBlanks(adPort.text);
      // A port box of blanks only, e.g. five spaces, is bound as a null value.
      return {{"proto", adProto.text()}, {"port", port.empty() ? DbValue{} : DbValue{adPort.text}}};
    }
  }
  return {};
}

void SubReportPage::IWOKbtnClick() {
  // Closed before the day file is looked for: a missing file leaves an empty grid.
  if (report().subReport()->emptiesWithoutDayFile) query().close();
  const auto dayFile = existingDayFile();
  // Without a day file nothing runs, so the grid keeps what the close above left.
  if (!dayFile) return;
  runStatement(*dayFile, itemParameters());
}

void SubReportPage::ApplySelection(const DrillDownSelection& selection) {
  // The list fields take positions from the ranking page and the item fields take its text; the Ok
  // that follows runs the report with them.
  adClinetip.select(selection.client);
  adMonth.select(selection.month);
  adDay.select(selection.day);
  adDir.select(selection.direction);
  adYear.text = selection.year;
  switch (item()) {
    case ReportItem::WanLink: adWan.text = selection.item; break;
    case ReportItem::LocalAddress: adip.text = selection.item; break;
    case ReportItem::Service:
      adProto.select(selection.protocol);
      adPort.text = selection.item;
      break;
  }
  IWOKbtnClick();
}

std::string SubReportPage::renderContent() {
  const std::string ok = renderEventButton("IWOKbtn", "Ok");
  std::string selectionBar;
  switch (item()) {
    case ReportItem::WanLink:
      selectionBar = renderSelectionBar("<label>WAN:</label>" + adWan.render("adWan", 30), ok);
      break;
    case ReportItem::LocalAddress:
      selectionBar = renderSelectionBar(adip.render("adip", 270), ok);
      break;
    case ReportItem::Service:
      selectionBar = renderSelectionBar(adProto.render("adProto") + adPort.render("adPort", 50), ok,
                                        PageFieldsAt::BeforeDirection);
      break;
  }
  return renderTitleBar() + selectionBar + renderStateLine() + renderResult();
}

int protocolPosition(const std::string& proto) {
  // Compared exactly after trimming: "udp" or "Icmp" give 0.
  const std::string trimmed = trimmedBlanks(proto);
  if (trimmed == "UDP") return 1;
  if (trimmed == "ICMP") return 2;
  return 0;
}

}  // namespace qv
