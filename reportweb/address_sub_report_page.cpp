#include "address_sub_report_page.h"

#include "hourly_chart.h"

namespace qv {

AddressSubReportPage::AddressSubReportPage(WebSession& session, std::string title, std::string clientLabel,
                                           DbQuery& query, std::vector<GridColumn> columns, int selectionBarHeight)
    : ReportPage(session, std::move(title), std::move(clientLabel)),
      query_(query),
      columns_(std::move(columns)),
      selectionBarHeight_(selectionBarHeight) {
  adip.text = "0.0.0.0";
  IWAppFormCreate();
}

void AddressSubReportPage::applyFields(const FormFields& fields) {
  ReportPage::applyFields(fields);
  adip.applyField(fields, "adip");
}

bool AddressSubReportPage::handleEvent(const std::string& event, const std::string&) {
  // Any other event returns false, so it counts as unhandled here.
  if (event != "IWOKbtn") return false;
  IWOKbtnClick();
  return true;
}

void AddressSubReportPage::ApplySelection(int client, int month, int day, int direction, const std::string& year,
                                          const std::string& address) {
  selectDay(client, month, day, direction, year);
  // The day is selected before the address is set and Ok runs, so the click works on the
  // drilled-down day and address.
  adip.text = address;
  IWOKbtnClick();
}

std::string AddressSubReportPage::renderContent() {
  return renderTitleBar() +
         renderSelectionBar(adip.render("adip", 110), renderEventButton("IWOKbtn", "Ok"),
                            PageFieldsAt::AfterDirection, selectionBarHeight_) +
         renderStateLine() +
         (chartSumField_ ? renderHourlyChart(hourlyTrafficOf(query_, chartSumField_)) : "") +
         renderGrid(query_, columns_);
}

}  // namespace qv
