#pragma once

#include "address_sub_report_page.h"

namespace qv {

// "使用者日流量分析:": for one local address, the traffic of each hour that has traffic and its mean per
// second, protocol 47 included.
class Tiwuserdateanaly : public AddressSubReportPage {
 public:
  explicit Tiwuserdateanaly(WebSession& session);

  void IWOKbtnClick() override;
  const char* pageName() const override { return "Tiwuserdateanaly"; }
};

}  // namespace qv
