#pragma once

#include "period_page.h"

namespace qv {

// A row of a ranked list: its place in the whole ranking (1 first), its key
// texts, its name (host or service name, "" without) and its sum.
struct RankedRow {
  std::size_t rank = 0;
  std::vector<std::string> key;
  std::string name;
  TrafficSum sum;
};

// A ranked list over a period (local addresses, services, or those of one
// local address or service), ranked as the day pages rank: the largest first,
// ties in address or port order. It shows as many rows as `adCount` says (the
// 20 or the 100 largest, or all), or every row that the text in `adSearch`
// finds in its address, port or name (whatever its place); 100 rows a page.
// Each row's share is of the total of the whole list. On the lists of all
// local addresses and of all services, a click on a row's address or port
// opens the report chosen in `adSelect` for that row, over the same client,
// days and direction.
class PeriodRankingPage : public PeriodPage {
 public:
  static constexpr std::size_t RowsPerPage = 100;

  PeriodRankingPage(WebSession& session, const PeriodReportDefinition& report);
  void applyFields(const FormFields& fields) override;

  ComboBox adCount;
  EditBox adSearch{64};
  ComboBox adSelect;

  // The page of the list on view (0 first), how many pages it has, and how
  // many rows the whole list (limited or found) has.
  std::size_t pageIndex() const { return page_; }
  std::size_t pageCount() const { return (listedRows_ + RowsPerPage - 1) / RowsPerPage; }
  std::size_t listedRows() const { return listedRows_; }
  const std::vector<RankedRow>& pageRows() const { return pageRows_; }

 protected:
  void runReport(const Run& run, ClientPeriod& days) override;
  std::string renderResult() override;
  std::string resultCsv(const Run& run) override;
  bool hasRows() const override { return !pageRows_.empty(); }
  bool handlePageEvent(const std::string& event, const std::string& argument) override;
  std::string renderPageBar() override;

 private:
  // What a list is made with: the position of `adCount` and the search text.
  struct Listing {
    int count = 0;
    std::string search;
  };
  // The whole list of a run, and the total it shares.
  struct List {
    std::vector<RankedRow> rows;
    TrafficSum total;
  };
  List listOf(const Run& run, ClientPeriod& days, const Listing& listing);
  TableRows tableOf(const std::vector<RankedRow>& rows) const;
  void openSubReport(std::size_t rank);

  Listing pendingListing_, shownListing_;
  std::size_t pendingPage_ = 0;
  std::size_t page_ = 0;
  std::size_t listedRows_ = 0;
  TrafficSum total_;
  std::vector<RankedRow> pageRows_;
};

}  // namespace qv
