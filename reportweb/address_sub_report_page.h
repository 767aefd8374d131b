#pragma once

#include "report_page.h"

namespace qv {

// A sub-report page on one local address (`adip`, "0.0.0.0" until one is
// typed or handed over by a drill-down from the user ranking).
class AddressSubReportPage : public ReportPage {
 public:
  void applyFields(const FormFields& fields) override;
  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  ResultGrid resultGrid() override { return {query_, columns_}; }
  std::string itemText() const override { return "IP " + adip.text; }

  virtual void IWOKbtnClick() = 0;
  // The drill-down: positions, year and address, then Ok.
  void ApplySelection(int client, int month, int day, int direction, const std::string& year,
                      const std::string& address);

  // An address column of the day files is 16 characters wide.
  EditBox adip{16};

 protected:
  AddressSubReportPage(WebSession& session, std::string title, std::string clientLabel, DbQuery& query,
                       std::vector<GridColumn> columns, int selectionBarHeight);

  // The hourly pages draw their result as a bar chart above the grid.
  void showHourlyChartOf(const char* sumField) { chartSumField_ = sumField; }

  DbQuery& query_;

 private:
  const char* chartSumField_ = nullptr;
  std::vector<GridColumn> columns_;
  int selectionBarHeight_;
};

}  // namespace qv
