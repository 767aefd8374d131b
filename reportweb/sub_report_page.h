#pragma once

#include "address_text.h"
#include "report_page.h"

namespace qv {

// What a ranking page hands to the sub-report it opens (`ApplySelection`'s
// parameters): its list positions of client, month, day and direction, its
// year text, the item of the row (a WAN link, an address, a port as the
// fixed-width field holds it) and, for a service, the protocol position.
struct DrillDownSelection {
  int client = -1;
  int month = -1;
  int day = -1;
  int direction = 0;
  std::string year;
  std::string item;
  int protocol = 0;
};

// A report page on one item (its catalog row's SubReportRole). The item's
// fields stand in the selection bar: `adWan` (a WAN link, "1" at creation),
// `adip` (a local address, "0.0.0.0") or `adProto` and `adPort` (a service:
// "TCP" and no port, between the date and the direction). The grid always
// shows what the report's query holds, also a result of an earlier page.
class SubReportPage : public ReportPage {
 public:
  SubReportPage(WebSession& session, const ReportDefinition& report);

  void applyFields(const FormFields& fields) override;
  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  std::string itemText() const override;

  // Ok (`IWOKbtnClick`): runs the report on the selected day and item. A
  // missing day file leaves the grid as it was, or empties it where the
  // catalog says so.
  void IWOKbtnClick();
  // The drill-down: the ranking page's selection and item, then Ok.
  void ApplySelection(const DrillDownSelection& selection);

  // The day files hold a WAN link as one character, an address in at most
  // kAddressTextWidth (16 in files made before IPv6 addresses were kept) and
  // a port in 5.
  EditBox adWan{1};
  EditBox adip{kAddressTextWidth};
  ComboBox adProto;
  EditBox adPort{5};

 private:
  ReportItem item() const { return report().subReport()->item; }
  // The item as bound values of the statement. An empty port box (blanks
  // only, as a port handed over from an empty port column is) selects no
  // row: bound as null, it equals no port, not even the empty port of an
  // ICMP line without a type. An address typed in another form of the same
  // address (upper case, leading zeros, a "::" elsewhere) is bound as the
  // one text the files keep.
  StatementParameters itemParameters() const;
};

// The protocol position of a port ranking row: "UDP" 1, "ICMP" 2 (blanks
// around them ignored, upper case only), any other text 0 ("TCP").
int protocolPosition(const std::string& proto);

}  // namespace qv
