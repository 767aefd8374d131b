/*
 * Shared base of the period report pages. It owns the selection bar (firewall, first and last day,
 * direction, and an address or service when the report has one), checks it, and runs the report
 * over the chosen days through the subclass's runReport. A failed check only sets problem_, so the
 * last shown result stays on view beside the problem. shown_ keeps the last run that succeeded;
 * rerun, the CSV download and the state line all work from it, not from the live fields. create
 * picks the subclass from the definition's kind.
 */
#include "period_page.h"

#include <algorithm>

#include "csv_export.h"
#include "html.h"
#include "period_days_page.h"
#include "period_ranking_page.h"
#include "period_wan_page.h"
#include "program_folder.h"
#include "report_figures.h"
#include "web_session.h"

namespace qv {
namespace {

// A missing day file is named by its date, the first few of them.
constexpr std::size_t kMissingDaysNamed = 5;

// Builds the suffix of the state line. For example, 7 missing days name the first five dates and
// end with the longer closing text, while 3 missing days name all three.
std::string missingDaysText(const std::vector<Day>& missing) {
  if (missing.empty()) return "";
  std::string text = "；缺 " + std::to_string(missing.size()) + " 天的日檔（";
  for (std::size_t i = 0; i < missing.size() && i < kMissingDaysNamed; ++i) text += (i ? "、" : "") + dateText(missing[i]);
  return text + (missing.size() > kMissingDaysNamed ? "等）" : "）");
}

void selectDay(EditBox& year, ComboBox& month, ComboBox& day, Day date) {
  // The year box takes the first four characters of the date stamp. The month and day lists are
  // 0-based, so March 9 selects indexes 2 and 8.
  year.text = dateStamp(date).substr(0, 4);
  month.select(static_cast<int>(static_cast<unsigned>(date.month())) - 1);
  day.select(static_cast<int>(static_cast<unsigned>(date.day())) - 1);
}

}  // namespace

std::unique_ptr<PeriodPage> PeriodPage::create(WebSession& session, const PeriodReportDefinition& report) {
  switch (report.kind) {
    case PeriodPageKind::WanLinks: return std::make_unique<PeriodWanPage>(session, report);
    case PeriodPageKind::Ranking: return std::make_unique<PeriodRankingPage>(session, report);
    case PeriodPageKind::Days: return std::make_unique<PeriodDaysPage>(session, report);
  }
  // Reached only for a kind value outside the enum.
  return nullptr;
}

PeriodPage::PeriodPage(WebSession& session, const PeriodReportDefinition& report) : WebPage(session), report_(report) {
  for (ComboBox* month : {&adFirstMonth, &adLastMonth}) month->items = twoDigitEntries(12);
  // The day lists always hold 31 entries, whatever the month is.
  for (ComboBox* day : {&adFirstDay, &adLastDay}) day->items = twoDigitEntries(31);
  adDir.items = {"下載流量", "上傳流量"};
  adDir.select(0);
  adProto.items = {"TCP", "UDP", "ICMP"};
  adProto.select(0);
  // The firewall list is the client list under the registered apppath, as narrowed by the
  // session's clientsShown. The first entry is preselected.
  adClinetip.items = session_.clientsShown(clientListOf(RegEdits.ReadValue("apppath")));
  adClinetip.select(0);
  // The dates start at the Last7Days shortcut, counted from today by the settings' clock. No
  // report runs until Ok or a shortcut is used.
  const Period lastWeek =
      shortcutPeriod(PeriodShortcut::Last7Days, dayOf(toLocalDateTime(session_.settings().clock())));
  selectDay(adFirstYear, adFirstMonth, adFirstDay, lastWeek.first);
  selectDay(adLastYear, adLastMonth, adLastDay, lastWeek.last);
}

void PeriodPage::applyFields(const FormFields& fields) {
  adClinetip.applyField(fields, "adClinetip");
  adFirstYear.applyField(fields, "adFirstYear");
  adFirstMonth.applyField(fields, "adFirstMonth");
  adFirstDay.applyField(fields, "adFirstDay");
  adLastYear.applyField(fields, "adLastYear");
  adLastMonth.applyField(fields, "adLastMonth");
  adLastDay.applyField(fields, "adLastDay");
  adDir.applyField(fields, "adDir");
  // Only the fields that the report's item shows are read from the post; the other item fields
  // keep their values.
  switch (report_.item) {
    case PeriodItem::None: break;
    case PeriodItem::LocalAddress: adip.applyField(fields, "adip"); break;
    case PeriodItem::Service:
      adProto.applyField(fields, "adProto");
      adPort.applyField(fields, "adPort");
      break;
  }
}

// Ok and the shortcut buttons are handled here for every period page. Any other event goes to the
// subclass's handlePageEvent, whose result says whether it was handled.
bool PeriodPage::handleEvent(const std::string& event, const std::string& argument) {
  if (event == "IWOKbtn") {
    IWOKbtnClick();
    return true;
  }
  for (const ShortcutButton& button : shortcutButtons()) {
    if (event == button.event) {
      applyShortcut(button.shortcut);
      return true;
    }
  }
  return handlePageEvent(event, argument);
}

void PeriodPage::IWOKbtnClick() { runSelection(); }

// A shortcut sets both dates and runs at once, keeping every other field as it is.
void PeriodPage::applyShortcut(PeriodShortcut shortcut) {
  const Period period = shortcutPeriod(shortcut, dayOf(toLocalDateTime(session_.settings().clock())));
  selectDay(adFirstYear, adFirstMonth, adFirstDay, period.first);
  selectDay(adLastYear, adLastMonth, adLastDay, period.last);
  IWOKbtnClick();
}

// Fills every field from a selection and then runs it. A client that is not in the list selects
// -1, which checkedSelection refuses.
void PeriodPage::ApplySelection(const Selection& selection) {
  const auto client = std::find(adClinetip.items.begin(), adClinetip.items.end(), selection.client);
  adClinetip.select(client == adClinetip.items.end() ? -1 : static_cast<int>(client - adClinetip.items.begin()));
  selectDay(adFirstYear, adFirstMonth, adFirstDay, selection.period.first);
  selectDay(adLastYear, adLastMonth, adLastDay, selection.period.last);
  adDir.select(selection.direction);
  adip.text = selection.address;
  adPort.text = selection.port;
  // A protocol other than the list's three is added to it, so the service is the row's.
  auto protocol = std::find(adProto.items.begin(), adProto.items.end(), selection.protocol);
  if (protocol == adProto.items.end()) protocol = adProto.items.insert(adProto.items.end(), selection.protocol);
  adProto.select(static_cast<int>(protocol - adProto.items.begin()));
  IWOKbtnClick();
}

LogRoot PeriodPage::logRoot() { return LogRoot(RegEdits.ReadValue("logpath")); }

std::filesystem::path PeriodPage::languageFile() {
  return languageFileOf(RegEdits.ReadValue("apppath"), RegEdits.ReadValue("lan"));
}

std::optional<PeriodPage::Run> PeriodPage::checkedSelection() {
  problem_.clear();
  // Both a missing selection (index -1) and a client the session may not open stop the run with
  // the same message.
  if (adClinetip.itemIndex < 0 || !session_.mayOpenClient(adClinetip.text())) {
    problem_ = "沒有選擇防火牆：所選的防火牆不在防火牆清單中";
    return std::nullopt;
  }
  const PeriodChoice choice = periodOfSelection(adFirstYear.text, adFirstMonth.text(), adFirstDay.text(),
                                                adLastYear.text, adLastMonth.text(), adLastDay.text());
  if (!choice.period) {
    problem_ = choice.problem;
    return std::nullopt;
  }
  // The item fields start out empty and are filled below according to the report's item.
  Run run{adClinetip.text(), *choice.period, directionOfPosition(adDir.itemIndex), adDir.text(), {}, ""};
  switch (report_.item) {
    case PeriodItem::None: break;
    case PeriodItem::LocalAddress: {
      // Another form of the same address (upper case, leading zeros) is bound as the one text the files keep.
      const auto canonical = canonicalAddress(trimmedBlanks(adip.text));
      // The query binds the canonical form when canonicalAddress accepts the text, and the text as
      // typed otherwise. The state line always shows the text as typed.
      run.item = {{report_.addressParameter, canonical ? *canonical : adip.text}};
      run.itemText = "IP " + adip.text;
      break;
    }
    case PeriodItem::Service: {
      // An empty port box selects no row, as on the day pages.
      const std::string port = trimmedBlanks(adPort.text);
      // The state line uses the trimmed port, while the bound value is the box's text as typed.
      run.item = {{"proto", adProto.text()}, {"port", port.empty() ? DbValue{} : DbValue{adPort.text}}};
      run.itemText = adProto.text() + " " + port;
      break;
    }
  }
  return run;
}

void PeriodPage::runSelection() {
  const std::optional<Run> run = checkedSelection();
  if (!run) return;
  // shown_ and missingDays_ change only after runReport returns, so an exception from it leaves
  // the earlier result and its state line unchanged.
  ClientPeriod days(logRoot(), run->client, run->period);
  runReport(*run, days);
  shown_ = run;
  missingDays_ = days.missingDays();
}

void PeriodPage::rerun() {
  // Runs the last shown selection again, ignoring any fields edited since. Before the first
  // successful run it does nothing.
  if (!shown_) return;
  problem_.clear();
  ClientPeriod days(logRoot(), shown_->client, shown_->period);
  runReport(*shown_, days);
  missingDays_ = days.missingDays();
}

std::optional<WebPage::Download> PeriodPage::csvDownload() {
  // There is no download before a run or for a result without rows. The file name joins the page
  // name, the client, and the first and last date stamps joined by "-".
  if (!shown_ || !hasRows()) return std::nullopt;
  return Download{csvFileName(report_.pageName, shown_->client,
                              dateStamp(shown_->period.first) + "-" + dateStamp(shown_->period.last)),
                  resultCsv(*shown_)};
}

std::string PeriodPage::renderSelectionBar() const {
  std::string item;
  switch (report_.item) {
    case PeriodItem::None: break;
    case PeriodItem::LocalAddress: item = "<label>IP:</label>" + adip.render("adip", 270); break;
    case PeriodItem::Service: item = adProto.render("adProto") + adPort.render("adPort", 50); break;
  }
  std::string html = "<div class=\"selection\"><label>分析 IP:</label>" + adClinetip.render("adClinetip") +
                     "<label>自</label>" + adFirstYear.render("adFirstYear", 44) + adFirstMonth.render("adFirstMonth") +
                     adFirstDay.render("adFirstDay") + "<label>至</label>" + adLastYear.render("adLastYear", 44) +
                     adLastMonth.render("adLastMonth") + adLastDay.render("adLastDay") + adDir.render("adDir") + item +
                     renderEventButton("IWOKbtn", "Ok") + "</div><div class=\"selection shortcuts\">";
  // The shortcut buttons go on a second bar, and their event names are the ones handleEvent looks
  // for.
  for (const ShortcutButton& button : shortcutButtons()) html += renderEventButton(button.event, button.caption);
  return html + "</div>";
}

std::string PeriodPage::renderStateLine() const {
  std::string html;
  if (!problem_.empty()) {
    // When an earlier result is on view, the problem line adds that the table below still shows
    // the previous result.
    html += "<div class=\"problem\" id=\"period-problem\">" + escapeHtml(problem_) +
            (shown_ ? "；下表仍是先前的結果" : "") + "</div>";
  }
  if (!shown_) return html;
  const Run& run = *shown_;
  // For a 7-day run the text reads: client, first and last date, the day count, the direction, the
  // item if any, any missing days, and a no-data note when there are no rows.
  const std::string text = "顯示：" + run.client + " " + dateText(run.period.first) + " 至 " +
                           dateText(run.period.last) + "（" + std::to_string(run.period.dayCount()) + " 天）" +
                           run.directionText + (run.itemText.empty() ? "" : " " + run.itemText) +
                           missingDaysText(missingDays_) + (hasRows() ? "" : "（沒有符合的資料）");
  return html + "<div class=\"state\"><span id=\"result-state\">" + escapeHtml(text) + "</span>" +
         (hasRows() ? " <a id=\"csv-download\" href=\"/s/" + session_.id() + "/result.csv\">下載 CSV</a>" : "") +
         "</div>";
}

std::string PeriodPage::renderContent() {
  // The result is drawn only after a successful run, below the problem and state lines.
  return "<div id=\"IWRectangle1\" class=\"titlebar\">" + escapeHtml(report_.title) + "</div>" + renderSelectionBar() +
         renderPageBar() + renderStateLine() + (shown_ ? renderResult() : "");
}

}  // namespace qv
