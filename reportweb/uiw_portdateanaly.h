#pragma once

#include "port_sub_report_page.h"

namespace qv {

// "Port 日流量分析:": for one protocol and port, the traffic of each hour that has traffic and its
// mean per second.
class Tiwportdateanaly : public PortSubReportPage {
 public:
  explicit Tiwportdateanaly(WebSession& session);

  void IWOKbtnClick() override;
  const char* pageName() const override { return "Tiwportdateanaly"; }
};

}  // namespace qv
