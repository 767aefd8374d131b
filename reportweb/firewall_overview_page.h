#pragma once

#include <string>
#include <vector>

#include "controls.h"
#include "firewall_overview.h"
#include "settings/easy_reg.h"
#include "web_page.h"

namespace qv {

// The overview of every firewall of the client list (防火牆總覽), one row
// each (FirewallSummary), the most traffic of the last 30 days first, 100
// rows a page; `adSearch` keeps the firewalls whose address holds its text.
// A row of a silent firewall, or of one with days without a day file, is
// drawn marked and says why. A click on a firewall opens the period report
// chosen in `adSelect` on its last 30 days. The figures are read anew at
// every Ok (重新整理), search and page; the page keeps the rows it shows.
class FirewallOverviewPage : public WebPage {
 public:
  static constexpr std::size_t RowsPerPage = 100;

  explicit FirewallOverviewPage(WebSession& session);

  std::string title() const override { return "防火牆總覽:"; }
  void applyFields(const FormFields& fields) override;
  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  std::optional<Download> csvDownload() override;

  // Ok (`IWOKbtn`): reads every firewall again, with the search text.
  void IWOKbtnClick();

  EditBox adSearch{64};
  ComboBox adSelect;

  const std::vector<FirewallSummary>& pageRows() const { return pageRows_; }
  std::size_t pageIndex() const { return page_; }
  std::size_t listedFirewalls() const { return listed_; }

 private:
  struct Listing {
    std::vector<FirewallSummary> firewalls;  // sorted, found by the search
    std::size_t silent = 0;
    std::size_t missing = 0;
  };
  Listing listOf(const std::string& search);
  void show(const std::string& search, std::size_t page);
  void openFirewall(const std::string& client);

  TEasyReg RegEdits = systemSettingsKey();
  std::string shownSearch_;
  std::size_t page_ = 0;
  std::size_t listed_ = 0;
  std::size_t clients_ = 0;
  std::size_t silent_ = 0;
  std::size_t missing_ = 0;
  std::string thresholdText_;
  std::string thresholdProblem_;
  Period days_{};
  std::vector<FirewallSummary> pageRows_;
};

}  // namespace qv
