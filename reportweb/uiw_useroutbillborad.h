#pragma once

#include "address_sub_report_page.h"

namespace qv {

// "使用者目地IP統計:": for one local address, the 20 remote addresses with the most traffic in the
// chosen direction.
class Tiwuseroutbillborad : public AddressSubReportPage {
 public:
  explicit Tiwuseroutbillborad(WebSession& session);

  void IWOKbtnClick() override;
  const char* pageName() const override { return "Tiwuseroutbillborad"; }
};

}  // namespace qv
