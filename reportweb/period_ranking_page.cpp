/*
 * Builds the ranked list of a period report and shows it a page at a time. listOf adds up the
 * client's day files by key through ClientPeriod::totals, ranks the rows, names them, and then
 * limits or filters them. runReport cuts the page on view out of that list, and renderResult and
 * resultCsv turn the rows into a table. applyFields and the paging events set a pending listing
 * and page, which become the shown ones only once runReport has finished, so a run that raises
 * leaves the list on view as it was.
 */
#include "period_ranking_page.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include "ascii_case.h"
#include "csv_export.h"
#include "html.h"
#include "ini_file.h"
#include "report_figures.h"
#include "sub_report_page.h"
#include "web_session.h"

namespace qv {
namespace {

// The positions of `adCount`: the 20 or 100 largest, or every row.
constexpr std::size_t kListLengths[] = {20, 100, static_cast<std::size_t>(-1)};

// The host-name database's names by address, the first row of an address
// winning as in the day pages' lookup.
std::map<std::string, std::string> hostNamesOf(const std::filesystem::path& database) {
  DbConnection connection(database);
  DbQuery names(connection);
  names.setSql({"Select srcip, dhostname from dnsdbtbl"});
  names.open();
  std::map<std::string, std::string> byAddress;
  for (names.first(); !names.eof(); names.next()) {
    // emplace leaves a key that is already there untouched, so the first row of an address keeps
    // its name.
    byAddress.emplace(trimmedBlanks(names.fieldAsText("srcip")), trimmedBlanks(names.fieldAsText("dhostname")));
  }
  return byAddress;
}

// The needle must already be lower case; only the text is lowered here, so the match ignores ASCII
// case.
bool holds(const std::string& text, const std::string& lowerNeedle) {
  return lowerAscii(text).find(lowerNeedle) != std::string::npos;
}


}  // namespace

PeriodRankingPage::PeriodRankingPage(WebSession& session, const PeriodReportDefinition& report)
    : PeriodPage(session, report) {
  // These positions index kListLengths: the third one maps to the largest size_t, which means no
  // limit.
  adCount.items = {"20", "100", "全部"};
  adCount.select(0);
  for (const PeriodSubReport& entry : report.subReports) adSelect.items.push_back(entry.caption);
  adSelect.select(0);
}

void PeriodRankingPage::applyFields(const FormFields& fields) {
  PeriodPage::applyFields(fields);
  adCount.applyField(fields, "adCount");
  adSearch.applyField(fields, "adSearch");
  adSelect.applyField(fields, "adSelect");
  // A position of -1 (nothing chosen) counts as the first one, 20 rows; every posted form starts
  // again at the first page.
  pendingListing_ = {std::max(adCount.itemIndex, 0), trimmedBlanks(adSearch.text)};
  pendingPage_ = 0;
}

bool PeriodRankingPage::handlePageEvent(const std::string& event, const std::string& argument) {
  if (event == "search") {
    IWOKbtnClick();
  } else if (event == "pageNext" || event == "pagePrior") {
    // Paging keeps the listing on view, not what the bar has been edited to. Prior from page 0
    // stays at 0, and Next past the end is clamped in runReport.
    pendingListing_ = shownListing_;
    pendingPage_ = event == "pageNext" ? page_ + 1 : (page_ > 0 ? page_ - 1 : 0);
    rerun();
  } else if (event == kPeriodRowEvent) {
    std::size_t rank = 0;
    // Only an argument that is wholly a decimal number opens a sub-report; any other argument is
    // ignored, but the event still counts as handled.
    const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), rank);
    if (error == std::errc() && end == argument.data() + argument.size()) openSubReport(rank);
  } else {
    return false;
  }
  return true;
}

PeriodRankingPage::List PeriodRankingPage::listOf(const Run& run, ClientPeriod& days, const Listing& listing) {
  const PeriodReportDefinition& definition = report();
  std::vector<PeriodRow> rows = days.totals(definition.statement(run.direction), run.item);
  // totals comes in no order; the ranking decides each row's rank below.
  rankRows(rows);
  List list;
  // The total is taken over every row before any limit or search, so each share is of the whole
  // list.
  for (const PeriodRow& row : rows) addTraffic(list.total, row.sum);
  std::map<std::string, std::string> hostNames;
  if (definition.names == RowNames::HostNames) {
    hostNames = hostNamesOf(logRoot().clientDirectory(run.client).hostNameDatabase());
  }
  // The language file is opened only for service names; other reports get an IniFile made from an
  // empty path.
  const IniFile language(definition.names == RowNames::ServiceNames ? languageFile() : std::filesystem::path());
  const std::string needle = lowerAscii(listing.search);
  // A search lifts the count limit. Rows keep their place in the whole ranking, so matches at
  // ranks 3 and 57 show as 3 and 57.
  const std::size_t most = listing.search.empty() ? kListLengths[listing.count] : rows.size();
  for (std::size_t i = 0; i < rows.size() && list.rows.size() < most; ++i) {
    RankedRow ranked{i + 1, rows[i].key, "", rows[i].sum};
    if (definition.names == RowNames::HostNames) {
      const auto name = hostNames.find(ranked.key.front());
      if (name != hostNames.end()) ranked.name = name->second;
    } else if (definition.names == RowNames::ServiceNames) {
      ranked.name = portName(language, ranked.key[0], ranked.key[1]);
    }
    const bool found = needle.empty() || holds(ranked.name, needle) ||
                       std::any_of(ranked.key.begin(), ranked.key.end(),
                                   [&](const std::string& part) { return holds(part, needle); });
    if (found) list.rows.push_back(std::move(ranked));
  }
  return list;
}

void PeriodRankingPage::runReport(const Run& run, ClientPeriod& days) {
  List list = listOf(run, days, pendingListing_);
  // There is always at least one page, so pages - 1 is a valid index even for an empty list.
  // Example: 250 rows give 3 pages, and a pending page of 5 becomes page 2, which holds rows 200
  // to 249.
  const std::size_t pages = std::max<std::size_t>(1, (list.rows.size() + RowsPerPage - 1) / RowsPerPage);
  const std::size_t page = std::min(pendingPage_, pages - 1);
  const auto first = list.rows.begin() + static_cast<std::ptrdiff_t>(std::min(page * RowsPerPage, list.rows.size()));
  const auto last = list.rows.begin() + static_cast<std::ptrdiff_t>(std::min((page + 1) * RowsPerPage, list.rows.size()));
  pageRows_.assign(std::make_move_iterator(first), std::make_move_iterator(last));
  // Nothing kept is assigned until listOf has returned, so an error while reading files changes
  // nothing on view.
  listedRows_ = list.rows.size();
  total_ = list.total;
  page_ = page;
  shownListing_ = pendingListing_;
}

TableRows PeriodRankingPage::tableOf(const std::vector<RankedRow>& rows) const {
  // The columns are named after the download statement's keys, whichever direction was run.
  const std::vector<std::string>& keys = report().statement(Direction::Download).keys;
  std::vector<std::string> fields = {"rank"};
  fields.insert(fields.end(), keys.begin(), keys.end());
  fields.insert(fields.end(), {"name", "traffic", "share"});
  TableRows table(fields);
  for (const RankedRow& row : rows) {
    std::vector<DbValue> values;
    values.reserve(fields.size());
    values.emplace_back(std::to_string(row.rank));
    for (const std::string& key : row.key) values.emplace_back(key);
    values.emplace_back(row.name);
    if (row.sum) {
      values.emplace_back(*row.sum);
    } else {
      values.emplace_back();
    }
    // The share is of total_, which is why resultCsv swaps in its own list's total.
    values.emplace_back(shareText(row.sum, total_));
    table.add(std::move(values));
  }
  return table;
}

std::string PeriodRankingPage::renderResult() {
  if (pageRows_.empty()) return "";
  TableRows table = tableOf(pageRows_);
  std::string html = renderGrid(table, report().columns, report().look);
  html += renderPager(page_, listedRows_, RowsPerPage, "筆");
  return html;
}

std::string PeriodRankingPage::resultCsv(const Run& run) {
  // The CSV reads the files again with the listing on view: every row of the limited or found
  // list, not just the page.
  ClientPeriod days(logRoot(), run.client, run.period);
  const List list = listOf(run, days, shownListing_);
  // The shares are of the total this list was made with.
  const TrafficSum kept = std::exchange(total_, list.total);
  TableRows table = tableOf(list.rows);
  total_ = kept;
  return qv::resultCsv(table, report().columns);
}

std::string PeriodRankingPage::renderPageBar() {
  std::string html = "<div class=\"subreport\"><label>顯示</label>" + adCount.render("adCount") +
                     "<label>搜尋 IP、Port 或名稱:</label>" + adSearch.render("adSearch", 140) +
                     renderEventButton("search", "搜尋");
  if (!adSelect.items.empty()) html += "<label>點選開啟:</label>" + adSelect.render("adSelect");
  return html + "</div>";
}

void PeriodRankingPage::openSubReport(std::size_t rank) {
  // The rank is searched only among the rows of the page on view; a rank from another page opens
  // nothing.
  const auto row = std::find_if(pageRows_.begin(), pageRows_.end(), [&](const RankedRow& r) { return r.rank == rank; });
  const auto& entries = report().subReports;
  if (row == pageRows_.end() || !shown() || adSelect.itemIndex < 0 ||
      adSelect.itemIndex >= static_cast<int>(entries.size())) {
    return;
  }
  const PeriodReportDefinition& target = periodReport(entries[static_cast<std::size_t>(adSelect.itemIndex)].target);
  // The client, days and direction of the list on view, whatever the bar now says.
  Selection selection{shown()->client, shown()->period, shown()->direction == Direction::Download ? 0 : 1};
  // An address report takes the row's first key text; other targets take its protocol and port
  // from the first two key texts.
  if (target.item == PeriodItem::LocalAddress) {
    selection.address = row->key.front();
  } else {
    selection.protocol = row->key[0];
    selection.port = row->key[1];
  }
  // ApplySelection runs Ok on the new page before the session shows it.
  std::unique_ptr<PeriodPage> page = PeriodPage::create(session_, target);
  page->ApplySelection(selection);
  session_.show(std::move(page));
}

}  // namespace qv
