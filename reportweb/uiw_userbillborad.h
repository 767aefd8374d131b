#pragma once

#include "ranking_page.h"

namespace qv {

// "使用者流量統計:": the 20 local addresses with the most accepted traffic in
// the chosen direction, with their host names. A click on an address opens
// the sub-report chosen in `adSelect` for it.
class TiwUserbillborad : public RankingPage {
 public:
  explicit TiwUserbillborad(WebSession& session);

  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  ResultGrid resultGrid() override;
  const char* pageName() const override { return "TiwUserbillborad"; }

  void IWButton1Click();
  void IWDBGridColumns0Click(const std::string& value);

 private:
  DbQuery& UserbillboradQry;
};

}  // namespace qv
