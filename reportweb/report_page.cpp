/*
 * Holds what every report page shares: the client, date and direction fields, the lookup of the
 * selected day file, and the run of the report's statement on the session's query and connection
 * for that report. It also draws the state line, the CSV download and the result grid from them. A
 * page's Ok first calls existingDayFile, and only when a file is found does it call runStatement,
 * which records the caption that renderStateLine and csvDownload show.
 */
#include "report_page.h"

#include "csv_export.h"
#include "traffic_chart.h"
#include "html.h"
#include "log_root.h"
#include "program_folder.h"
#include "report_sums.h"
#include "result_grid.h"
#include "web_session.h"

namespace qv {
namespace {

void rebind(DbConnection& connection, const std::filesystem::path& file) {
  connection.close();
  connection.open(file);
}

}  // namespace

ReportPage::ReportPage(WebSession& session, const ReportDefinition& report) : WebPage(session), report_(report) {
  adMonth.items = twoDigitEntries(12);
  adDay.items = twoDigitEntries(31);
  adDir.items = {"下載流量", "上傳流量"};
  adDir.itemIndex = 0;
}

void ReportPage::IWAppFormCreate() {
  // The client list comes from the program folder named in the settings, narrowed to the clients
  // the session shows.
  adClinetip.items = session_.clientsShown(clientListOf(RegEdits.ReadValue("apppath")));
  const LocalDateTime today = toLocalDateTime(session_.settings().clock());
  adYear.text = std::to_string(today.year);
  // Positions count from 0, so month 3 selects index 2 and day 5 selects index 4.
  adMonth.select(today.month - 1);
  adDay.select(today.day - 1);
  adClinetip.select(0);
}

void ReportPage::applyFields(const FormFields& fields) {
  adClinetip.applyField(fields, "adClinetip");
  adYear.applyField(fields, "adYear");
  adMonth.applyField(fields, "adMonth");
  adDay.applyField(fields, "adDay");
  adDir.applyField(fields, "adDir");
}

DbQuery& ReportPage::query() { return session_.data().query(report_.id); }

std::optional<std::filesystem::path> ReportPage::existingDayFile() {
  // Marks that Ok ran on this page and treats the day file as missing; only a found regular file
  // clears that mark below.
  okRun_ = true;
  missingDayFile_ = selectionText();
  // A client that the session may not see names no file, like one outside the log root.
  const auto file = session_.mayOpenClient(adClinetip.text())
                        ? LogRoot(RegEdits.ReadValue("logpath"))
                              .selectedDayFile(adClinetip.text(), adYear.text, adMonth.text(), adDay.text())
                        : std::nullopt;
  std::error_code error;
  // The error_code form reports a failing check as false instead of throwing, so an unreadable
  // path counts as missing.
  if (!file || !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
  missingDayFile_.clear();
  return file;
}

std::filesystem::path ReportPage::hostNameDatabase() {
  return LogRoot(RegEdits.ReadValue("logpath")).clientDirectory(adClinetip.text()).hostNameDatabase();
}

std::string ReportPage::selectionText() const {
  const std::string item = itemText();
  return adClinetip.text() + " " + adYear.text + "/" + adMonth.text() + "/" + adDay.text() + " " + adDir.text() +
         (item.empty() ? "" : " " + item);
}

void ReportPage::runStatement(const std::filesystem::path& dayFile, const StatementParameters& parameters) {
  TIWUserSession::ReportData& data = session_.data().report(report_.id);
  const auto bind = [&] {
    if (report_.hostNames != HostNames::NotShown) rebind(session_.data().dnsnameCon, hostNameDatabase());
    rebind(data.connection, dayFile);
  };
  // Port sub-reports bind first: if the file cannot be opened, the query is still open on its
  // earlier result. The other pages close first and bind afterwards.
  if (report_.hostNames == HostNames::BoundBeforeClosing) bind();
  data.query.close();
  data.query.clearSql();
  if (report_.hostNames != HostNames::BoundBeforeClosing) bind();
  const ReportStatement statement = report_.statement(direction());
  // A day file that already holds report sums is queried through them; otherwise the statement
  // runs over the raw rows.
  data.query.setSql(hasReportSums(data.connection) ? statement.overSums : statement.overRows);
  for (const auto& [name, value] : parameters) data.query.setParameter(name, value);
  data.query.open();
  // Set only after open returns, so a failed run keeps the caption of the earlier result.
  data.caption = {adClinetip.text(), adYear.text + adMonth.text() + adDay.text(), selectionText()};
}

std::string ReportPage::renderStateLine() {
  const TIWUserSession::ReportData& data = session_.data().report(report_.id);
  // A hidden grid's query may hold the result of another page's Ok.
  const bool hasResult = data.query.isOpen() && data.caption && (gridShown() || okRun_);
  const bool hasRows = hasResult && gridShown() && data.query.recordCount() > 0;
  std::string text;
  if (!missingDayFile_.empty()) {
    // When the day file is missing but rows remain, the line names the earlier result that still
    // fills the grid.
    text = "沒有 " + missingDayFile_ + " 的資料檔" + (hasRows ? "；下表仍是先前的結果：" + data.caption->text : "");
  } else if (hasResult) {
    text = "顯示：" + data.caption->text + (hasRows ? "" : "（沒有符合的資料）");
  }
  if (text.empty()) return "";
  // The CSV link appears only when there are rows to download.
  return "<div class=\"state\"><span id=\"result-state\">" + escapeHtml(text) + "</span>" +
         (hasRows ? " <a id=\"csv-download\" href=\"/s/" + session_.id() + "/result.csv\">下載 CSV</a>" : "") +
         "</div>";
}

std::optional<WebPage::Download> ReportPage::csvDownload() {
  if (!gridShown()) return std::nullopt;
  const TIWUserSession::ReportData& data = session_.data().report(report_.id);
  // Without a caption, the file name gets empty client and date parts.
  return Download{csvFileName(report_.pageName, data.caption ? data.caption->client : "",
                              data.caption ? data.caption->date : ""),
                  resultCsv(query(), report_.columns)};
}

std::string ReportPage::renderTitleBar() const {
  return "<div id=\"IWRectangle1\" class=\"titlebar\">" + escapeHtml(report_.title) + "</div>";
}

std::string ReportPage::renderSelectionBar(const std::string& pageFields, const std::string& okButton,
                                           PageFieldsAt fieldsAt) const {
  // The service page puts its fields before the direction; the other pages put them after it, just
  // before Ok.
  const bool before = fieldsAt == PageFieldsAt::BeforeDirection;
  return "<div class=\"selection\" style=\"height:" + std::to_string(report_.selectionBarHeight) + "px\"><label>" +
         escapeHtml(report_.clientLabel) + "</label>" + adClinetip.render("adClinetip") + "<label>日期:</label>" +
         adYear.render("adYear", 44) + adMonth.render("adMonth") + adDay.render("adDay") +
         (before ? pageFields : "") + adDir.render("adDir") + (before ? "" : pageFields) + okButton + "</div>";
}

std::string ReportPage::renderResult() {
  DbQuery& result = query();
  const std::string chart =
      report_.chartField ? renderHourlyChart(hourlyTrafficOf(result, report_.chartField)) : std::string();
  return chart + renderGrid(result, report_.columns, report_.look);
}

}  // namespace qv
