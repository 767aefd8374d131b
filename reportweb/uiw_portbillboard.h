#pragma once

#include "ranking_page.h"

namespace qv {

// "Port 統計:": the 20 (protocol, service port) pairs with the most accepted
// traffic in the chosen direction, protocol 47 left out, with the service
// names of the language file. A click on a port opens the sub-report chosen
// in `adSelect` for that port and the protocol of its first row.
class TIWportBillboard : public RankingPage {
 public:
  explicit TIWportBillboard(WebSession& session);

  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  ResultGrid resultGrid() override;
  const char* pageName() const override { return "TIWportBillboard"; }

  void IWButton1Click();
  void IWDBGrid1Columns0Click(const std::string& value);

 private:
  DbQuery& QuerySQL;
};

}  // namespace qv
