#pragma once

#include "report_page.h"

namespace qv {

// A sub-report page on one service: the protocol `adProto` ("TCP" at
// creation) and the port `adPort` (empty until typed or handed over by a
// drill-down from the port ranking), between the date and the direction.
class PortSubReportPage : public ReportPage {
 public:
  void applyFields(const FormFields& fields) override;
  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  ResultGrid resultGrid() override { return {query_, columns_}; }
  std::string itemText() const override { return adProto.text() + " " + adPort.text; }

  virtual void IWOKbtnClick() = 0;
  // The drill-down: positions (the protocol's among them), year and port, then Ok.
  void ApplySelection(int client, int month, int day, int direction, int protocol, const std::string& year,
                      const std::string& port);

  ComboBox adProto;
  // A port column of the day files is 5 characters wide.
  EditBox adPort{5};

 protected:
  PortSubReportPage(WebSession& session, std::string title, std::string clientLabel, DbQuery& query,
                    std::vector<GridColumn> columns, GridLook look = {});

  // The protocol and port as bound values of the statement. An empty port
  // box (blanks only, as a port handed over from an empty port column is)
  // selects no row: bound as null, it equals no port, not even the empty
  // port of an ICMP line without a type.
  StatementParameters serviceParameters() const;

  // The hourly pages draw their result as a bar chart above the grid.
  void showHourlyChartOf(const char* sumField) { chartSumField_ = sumField; }

  DbQuery& query_;

 private:
  const char* chartSumField_ = nullptr;
  std::vector<GridColumn> columns_;
  GridLook look_;
};

// The protocol position of a port ranking row: "UDP" 1, "ICMP" 2 (blanks
// around them ignored, upper case only), any other text 0 ("TCP").
int protocolPosition(const std::string& proto);

}  // namespace qv
