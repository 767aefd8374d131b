#pragma once

#include "ranking_page.h"

namespace qv {

// "Wan 流量統計:": the accepted traffic of each WAN link in the chosen
// direction, largest first; Go opens the hourly page of the current link.
class TiwWananaly : public RankingPage {
 public:
  explicit TiwWananaly(WebSession& session);

  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  ResultGrid resultGrid() override;
  const char* pageName() const override { return "TiwWananaly"; }

  void IWButton1Click();
  void IWDBGridColumns0Click(const std::string& value);
  void GobtnClick();

 private:
  DbQuery& WananalyQry;
};

}  // namespace qv
