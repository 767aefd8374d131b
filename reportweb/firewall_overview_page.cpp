/*
 * Runs the firewall overview page: it reads every firewall the login may see that matches the
 * search, and draws one page of up to 100 rows, each with a sparkline and status marks. read
 * collects and sorts the summaries and the page's counters. showPage and pageRows choose the rows
 * that renderContent draws. csvDownload exports every row found. openFirewall hands a firewall and
 * the same 30-day period to the period report chosen in adSelect.
 */
#include "firewall_overview_page.h"

#include <algorithm>

#include "ascii_case.h"
#include "csv_export.h"
#include "html.h"
#include "period_catalog.h"
#include "period_days_page.h"
#include "period_page.h"
#include "program_folder.h"
#include "traffic_chart.h"
#include "web_session.h"

namespace qv {
namespace {

using Kind = GridColumn::Kind;

// The period reports a firewall's link opens, in the order of `adSelect`.
const std::vector<PeriodSubReport>& firewallReports() {
  // The order of these entries matches the positions in adSelect, which openFirewall uses as an
  // index.
  static const std::vector<PeriodSubReport> reports = {
      {"WAN 期間流量", PeriodReportId::WanLinks},
      {"使用者期間流量排行", PeriodReportId::Users},
      {"Port 期間流量排行", PeriodReportId::Ports},
  };
  return reports;
}

const std::vector<GridColumn>& overviewColumns() {
  // The order of these fields must match the order of the values that tableOf adds for each row.
  // The Chart column appears on the page but is left out of the CSV.
  static const std::vector<GridColumn> columns = {
      {"client", "防火牆", Kind::Text, "openFirewall"},
      {"todayDown", "今天 下載", Kind::ReadableTraffic},
      {"todayUp", "今天 上傳", Kind::ReadableTraffic},
      {"yesterdayDown", "昨天 下載", Kind::ReadableTraffic},
      {"yesterdayUp", "昨天 上傳", Kind::ReadableTraffic},
      {"last7Down", "7 天 下載", Kind::ReadableTraffic},
      {"last7Up", "7 天 上傳", Kind::ReadableTraffic},
      {"last30Down", "30 天 下載", Kind::ReadableTraffic},
      {"last30Up", "30 天 上傳", Kind::ReadableTraffic},
      {"sparkline", "30 天趨勢", Kind::Chart},
      {"newest", "最新記錄"},
      {"marks", "狀態"},
  };
  return columns;
}

std::string timeText(SystemClock::time_point moment) {
  const LocalDateTime local = toLocalDateTime(moment);
  // Gives the local date followed by hh:mm. Seconds are not shown.
  return dateText(dayOf(local)) + " " + twoDigits(local.hour) + ":" + twoDigits(local.minute);
}

std::string marksOf(const FirewallSummary& firewall, SystemClock::time_point now) {
  std::vector<std::string> marks;
  // The minutes are truncated toward zero. A silent firewall with no line at all is reported as
  // having no record within 30 days.
  if (firewall.silent) {
    marks.push_back(firewall.newestLine ? "已 " +
                                              std::to_string(std::chrono::duration_cast<std::chrono::minutes>(
                                                                 now - *firewall.newestLine)
                                                                 .count()) +
                                              " 分鐘沒有記錄"
                                        : "30 天內沒有記錄");
  }
  if (firewall.missingDays > 0) marks.push_back("缺 " + std::to_string(firewall.missingDays) + " 天的日檔");
  if (!firewall.problem.empty()) marks.push_back("讀取錯誤：" + firewall.problem);
  std::string text;
  // The marks are joined with "；", and a firewall with no marks gets "".
  for (const std::string& mark : marks) text += (text.empty() ? "" : "；") + mark;
  return text;
}

// A sum with no value becomes a null value, which the grid and the CSV show as empty.
DbValue valueOf(const TrafficSum& sum) { return sum ? DbValue(*sum) : DbValue(); }

TableRows tableOf(const std::vector<FirewallSummary>& firewalls, SystemClock::time_point now) {
  std::vector<std::string> fields;
  for (const GridColumn& column : overviewColumns()) fields.push_back(column.field);
  TableRows table(fields);
  for (const FirewallSummary& firewall : firewalls) {
    std::vector<std::optional<double>> days;
    for (const TrafficSum& day : firewall.days) days.push_back(chartValue(day));
    // The second argument draws the row as marked when the firewall is silent, is missing day
    // files, or has a problem.
    table.add({firewall.client, valueOf(firewall.today[0]), valueOf(firewall.today[1]),
               valueOf(firewall.yesterday[0]), valueOf(firewall.yesterday[1]), valueOf(firewall.last7Days[0]),
               valueOf(firewall.last7Days[1]), valueOf(firewall.last30Days[0]), valueOf(firewall.last30Days[1]),
               renderSparkline(days, firewall.client + " 最近 30 天"),
               firewall.newestLine ? timeText(*firewall.newestLine) : std::string("沒有記錄"),
               marksOf(firewall, now)},
              firewall.marked());
  }
  return table;
}

}  // namespace

FirewallOverviewPage::FirewallOverviewPage(WebSession& session) : WebPage(session) {
  for (const PeriodSubReport& report : firewallReports()) adSelect.items.push_back(report.caption);
  // The first report is chosen at the start, and every firewall is read with an empty search.
  adSelect.select(0);
  read("");
}

void FirewallOverviewPage::applyFields(const FormFields& fields) {
  adSearch.applyField(fields, "adSearch");
  adSelect.applyField(fields, "adSelect");
}

bool FirewallOverviewPage::handleEvent(const std::string& event, const std::string& argument) {
  if (event == "IWOKbtn") {
    IWOKbtnClick();
  } else if (event == "pageNext" || event == "pagePrior") {
    // Going back from page 0 stays on page 0. Going forward past the last page is clamped by
    // showPage.
    showPage(event == "pageNext" ? page_ + 1 : (page_ > 0 ? page_ - 1 : 0));
  } else if (event == "openFirewall") {
    openFirewall(argument);
  } else {
    // Events this page does not know are reported as not handled.
    return false;
  }
  return true;
}

void FirewallOverviewPage::IWOKbtnClick() { read(adSearch.text); }

void FirewallOverviewPage::read(const std::string& search) {
  const SystemClock::time_point now = session_.settings().clock();
  const SilenceThreshold threshold = silenceThresholdOf(RegEdits.ReadValue("silentminutes"));
  thresholdText_ = std::to_string(threshold.minutes.count());
  const LogRoot root(RegEdits.ReadValue("logpath"));
  // A login sees the firewalls its account may open, no others.
  const std::vector<std::string> clients = session_.clientsShown(clientListOf(RegEdits.ReadValue("apppath")));
  // This counts every firewall the login may see, before the search narrows the list.
  clients_ = clients.size();
  const std::string needle = lowerAscii(search);
  std::vector<std::string> wanted;
  for (const std::string& client : clients) {
    // The match ignores ASCII case. An empty search matches every client, because find("") returns
    // 0.
    if (lowerAscii(client).find(needle) != std::string::npos) wanted.push_back(client);
  }
  FirewallSummaries summaries = summarizeFirewalls(root, wanted, now, threshold.minutes);
  // A bad threshold setting and an unreadable store are both reported, in one text joined with
  // "；".
  problem_ = threshold.problem;
  if (!summaries.storeProblem.empty()) {
    problem_ += (problem_.empty() ? "" : "；") + std::string("每日總量檔無法讀取，直接讀取日檔：") + summaries.storeProblem;
  }
  found_ = std::move(summaries.firewalls);
  sortByTraffic(found_);
  // The counters are reset so that each read counts only the firewalls it found.
  silent_ = missing_ = directDays_ = 0;
  for (const FirewallSummary& firewall : found_) {
    silent_ += firewall.silent ? 1 : 0;
    missing_ += firewall.missingDays > 0 ? 1 : 0;
    directDays_ += firewall.directDays;
  }
  const Day today = dayOf(toLocalDateTime(now));
  // This is the same 30-day period the summaries used. openFirewall and the CSV file name both use
  // it.
  days_ = {dayBefore(today, kOverviewDays - 1), today};
  shownSearch_ = search;
  // Every read starts again at the first page.
  showPage(0);
}

void FirewallOverviewPage::showPage(std::size_t page) {
  // There is always at least one page, so an empty list leaves page_ at 0. For example, 250
  // firewalls make 3 pages, and showPage(5) sets page_ to 2.
  const std::size_t pages = std::max<std::size_t>(1, (found_.size() + RowsPerPage - 1) / RowsPerPage);
  page_ = std::min(page, pages - 1);
}

std::vector<FirewallSummary> FirewallOverviewPage::pageRows() const {
  const std::size_t first = std::min(page_ * RowsPerPage, found_.size());
  const std::size_t last = std::min(first + RowsPerPage, found_.size());
  // Both ends are clamped to the list, so a page past the end gives no rows.
  return {found_.begin() + static_cast<std::ptrdiff_t>(first), found_.begin() + static_cast<std::ptrdiff_t>(last)};
}

void FirewallOverviewPage::openFirewall(const std::string& client) {
  // Nothing opens while no report is selected.
  if (adSelect.itemIndex < 0 || adSelect.itemIndex >= static_cast<int>(firewallReports().size())) return;
  const PeriodReportDefinition& target =
      periodReport(firewallReports()[static_cast<std::size_t>(adSelect.itemIndex)].target);
  std::unique_ptr<PeriodPage> page = PeriodPage::create(session_, target);
  page->ApplySelection({client, days_, 0});
  session_.show(std::move(page));
}

std::optional<WebPage::Download> FirewallOverviewPage::csvDownload() {
  if (found_.empty()) return std::nullopt;
  // The file holds every firewall found, not just the current page. The clock is read again for
  // the silence marks.
  TableRows table = tableOf(found_, session_.settings().clock());
  return Download{csvFileName("FirewallOverview", "all", dateStamp(days_.first) + "-" + dateStamp(days_.last)),
                  resultCsv(table, overviewColumns())};
}

std::string FirewallOverviewPage::renderContent() {
  std::string html = "<div id=\"IWRectangle1\" class=\"titlebar\">" + escapeHtml(title()) + "</div>";
  html += "<div class=\"selection\"><label>搜尋防火牆:</label>" + adSearch.render("adSearch", 140) +
          renderEventButton("IWOKbtn", "搜尋／重新整理") + "<label>點選開啟最近 30 天的:</label>" +
          adSelect.render("adSelect") + "</div>";
  if (!problem_.empty()) {
    html += "<div class=\"problem\" id=\"period-problem\">" + escapeHtml(problem_) + "</div>";
  }
  const std::string state = "顯示：" + dateText(days_.first) + " 至 " + dateText(days_.last) + "（最近 " +
                            std::to_string(kOverviewDays) + " 天），清單中共 " + std::to_string(clients_) +
                            " 台防火牆" +
                            (shownSearch_.empty() ? "" : "，搜尋「" + shownSearch_ + "」找到 " +
                                                             std::to_string(found_.size()) + " 台") +
                            "；" + std::to_string(silent_) + " 台超過 " + thresholdText_ + " 分鐘沒有記錄，" +
                            std::to_string(missing_) + " 台缺日檔" +
                            (directDays_ == 0 ? ""
                                              : "；" + std::to_string(directDays_) +
                                                    " 個日檔尚未列入每日總量，由日檔直接讀取");
  // The download link appears only when at least one firewall was found.
  html += "<div class=\"state\"><span id=\"result-state\">" + escapeHtml(state) + "</span>" +
          (found_.empty() ? "" : " <a id=\"csv-download\" href=\"/s/" + session_.id() + "/result.csv\">下載 CSV</a>") +
          "</div>";
  // With nothing found, the page draws neither a grid nor a pager.
  if (found_.empty()) return html;
  TableRows table = tableOf(pageRows(), session_.settings().clock());
  html += renderGrid(table, overviewColumns(), GridLook{});
  // For a single page, renderPager returns "" and no pager line is drawn.
  html += renderPager(page_, found_.size(), RowsPerPage, "台");
  return html;
}

}  // namespace qv
