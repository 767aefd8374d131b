#pragma once

#include "port_sub_report_page.h"

namespace qv {

// "Port 目地IP統計:": for one protocol and port, the 20 remote addresses with the most traffic in the
// chosen direction.
class Tiwportoutaddbillborad : public PortSubReportPage {
 public:
  explicit Tiwportoutaddbillborad(WebSession& session);

  void IWOKbtnClick() override;
  const char* pageName() const override { return "Tiwportoutaddbillborad"; }
};

}  // namespace qv
