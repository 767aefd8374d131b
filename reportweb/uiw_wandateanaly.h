#pragma once

#include "report_page.h"

namespace qv {

// "Wan 日流量分析:": for one WAN link, the traffic of each hour of the day and
// its mean per second.
class TiwWandateanaly : public ReportPage {
 public:
  explicit TiwWandateanaly(WebSession& session);

  void applyFields(const FormFields& fields) override;
  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  ResultGrid resultGrid() override;
  const char* pageName() const override { return "TiwWandateanaly"; }
  std::string itemText() const override { return "WAN " + adWan.text; }

  void IWOKbtnClick();
  // The drill-down from the WAN ranking: positions, year and link, then Ok.
  void ApplySelection(int client, int month, int day, int direction, const std::string& year, const std::string& wan);

  // The day files hold a WAN link as one character.
  EditBox adWan{1};

 private:
  DbQuery& WandateanalyQry;
};

}  // namespace qv
