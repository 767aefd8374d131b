#pragma once

#include "port_sub_report_page.h"

namespace qv {

// "Port 使用者統計:": for one protocol and port, the 20 local addresses with the most traffic in the
// chosen direction.
class Tiwportuserbillborad : public PortSubReportPage {
 public:
  explicit Tiwportuserbillborad(WebSession& session);

  void IWOKbtnClick() override;
  const char* pageName() const override { return "Tiwportuserbillborad"; }
};

}  // namespace qv
