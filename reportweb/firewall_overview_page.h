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
// every Ok (搜尋／重新整理): the client list and the day totals store once,
// and only the day files the store has no row for yet. Paging and the CSV
// download use the firewalls that read found.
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

  std::vector<FirewallSummary> pageRows() const;
  std::size_t pageIndex() const { return page_; }
  std::size_t listedFirewalls() const { return found_.size(); }

 private:
  // Reads every firewall of the list that the search finds.
  void read(const std::string& search);
  void showPage(std::size_t page);
  void openFirewall(const std::string& client);

  TEasyReg RegEdits = systemSettingsKey();
  std::string shownSearch_;
  std::size_t page_ = 0;
  std::size_t clients_ = 0;
  std::size_t silent_ = 0;
  std::size_t missing_ = 0;
  std::size_t directDays_ = 0;
  std::string thresholdText_;
  std::string problem_;
  Period days_{};
  std::vector<FirewallSummary> found_;  // sorted
};

}  // namespace qv
