#pragma once

#include "address_sub_report_page.h"

namespace qv {

// "使用者Port統計:": for one local address, the 20 (protocol, service port) pairs with the most
// traffic, protocol 47 left out.
class Tiwuserportbillborad : public AddressSubReportPage {
 public:
  explicit Tiwuserportbillborad(WebSession& session);

  void IWOKbtnClick() override;
  const char* pageName() const override { return "Tiwuserportbillborad"; }
};

}  // namespace qv
