#include "report_page.h"

#include <algorithm>

#include "client_list.h"
#include "csv_export.h"
#include "html.h"
#include "native_path.h"
#include "report_sums.h"
#include "web_session.h"

namespace qv {
namespace {

std::vector<std::string> twoDigitEntries(int last) {
  std::vector<std::string> entries;
  for (int value = 1; value <= last; ++value) entries.push_back(twoDigits(value));
  return entries;
}

bool leadsOutOfItsDirectory(const std::string& text) {
  // A control character (NUL above all, which ends a path early) names no file either.
  const bool control = std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  return control || text.find_first_of("/\\") != std::string::npos || text.find("..") != std::string::npos;
}

}  // namespace

bool rankingResultShown(const DbQuery& query) { return !(query.eof() && query.bof()); }

ReportPage::ReportPage(WebSession& session, std::string title, std::string clientLabel)
    : WebPage(session), title_(std::move(title)), clientLabel_(std::move(clientLabel)) {
  adMonth.items = twoDigitEntries(12);
  adDay.items = twoDigitEntries(31);
  adDir.items = {"下載流量", "上傳流量"};
  adDir.itemIndex = 0;
}

void ReportPage::IWAppFormCreate() {
  apppath_ = RegEdits.ReadValue("apppath");
  // `apppath` names a folder: an empty one is the root folder, never the working directory.
  adClinetip.items = readClientList(clientListFile(toNativePath(apppath_ + "\\")));
  const LocalDateTime today = toLocalDateTime(session_.settings().clock());
  adYear.text = std::to_string(today.year);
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

std::string ReportPage::pathTextOf(const std::string& fileName) {
  return RegEdits.ReadValue("logpath") + "\\" + adClinetip.text() + "\\" + fileName;
}

std::optional<std::filesystem::path> ReportPage::existingDayFile() {
  okRun_ = true;
  missingDayFile_ = selectionText();
  const std::string client = adClinetip.text();
  for (const std::string& part : {client, adYear.text, adMonth.text(), adDay.text()}) {
    if (leadsOutOfItsDirectory(part)) return std::nullopt;
  }
  const auto file = toNativePath(pathTextOf(adYear.text + adMonth.text() + adDay.text() + ".xxx"));
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  missingDayFile_.clear();
  return file;
}

std::string ReportPage::selectionText() const {
  const std::string item = itemText();
  return adClinetip.text() + " " + adYear.text + "/" + adMonth.text() + "/" + adDay.text() + " " + adDir.text() +
         (item.empty() ? "" : " " + item);
}

std::string ReportPage::renderStateLine() {
  const DbQuery& query = resultGrid().query;
  const auto caption = session_.data().resultCaptions.find(&query);
  // A hidden grid's query may hold the result of another page's Ok.
  const bool hasResult = query.isOpen() && caption != session_.data().resultCaptions.end() && (gridShown() || okRun_);
  const bool hasRows = hasResult && gridShown() && query.recordCount() > 0;
  std::string text;
  if (!missingDayFile_.empty()) {
    text = "沒有 " + missingDayFile_ + " 的資料檔" + (hasRows ? "；下表仍是先前的結果：" + caption->second.text : "");
  } else if (hasResult) {
    text = "顯示：" + caption->second.text + (hasRows ? "" : "（沒有符合的資料）");
  }
  if (text.empty()) return "";
  return "<div class=\"state\"><span id=\"result-state\">" + escapeHtml(text) + "</span>" +
         (hasRows ? " <a id=\"csv-download\" href=\"/s/" + session_.id() + "/result.csv\">下載 CSV</a>" : "") +
         "</div>";
}

std::optional<ReportPage::Download> ReportPage::csvDownload() {
  if (!gridShown()) return std::nullopt;
  ResultGrid grid = resultGrid();
  const auto caption = session_.data().resultCaptions.find(&grid.query);
  const bool known = caption != session_.data().resultCaptions.end();
  return Download{csvFileName(pageName(), known ? caption->second.client : "", known ? caption->second.date : ""),
                  resultCsv(grid.query, grid.columns)};
}

std::filesystem::path ReportPage::hostNameDatabase() { return toNativePath(pathTextOf("dnsname.xxx")); }

void ReportPage::selectDay(int client, int month, int day, int direction, const std::string& year) {
  adClinetip.select(client);
  adMonth.select(month);
  adDay.select(day);
  adDir.select(direction);
  adYear.text = year;
}

void ReportPage::rebind(DbConnection& connection, const std::filesystem::path& file) {
  connection.close();
  connection.open(file);
}

namespace {

void bindParameters(DbQuery& query, const StatementParameters& parameters) {
  for (const auto& [name, value] : parameters) query.setParameter(name, value);
}

}  // namespace

void ReportPage::runStatement(DbQuery& query, DbConnection& connection, const std::filesystem::path& dayFile,
                              const ReportStatement& statement, HostNames hostNames,
                              const StatementParameters& parameters) {
  const auto bind = [&] {
    if (hostNames != HostNames::NotShown) rebind(session_.data().dnsnameCon, hostNameDatabase());
    rebind(connection, dayFile);
  };
  if (hostNames == HostNames::BoundBeforeClosing) bind();
  query.close();
  query.clearSql();
  if (hostNames != HostNames::BoundBeforeClosing) bind();
  query.setSql(hasReportSums(connection) ? statement.overSums : statement.overRows);
  bindParameters(query, parameters);
  query.open();
  session_.data().resultCaptions[&query] = {adClinetip.text(), adYear.text + adMonth.text() + adDay.text(),
                                            selectionText()};
}

std::string ReportPage::renderTitleBar() const {
  return "<div id=\"IWRectangle1\" class=\"titlebar\">" + escapeHtml(title_) + "</div>";
}

std::string ReportPage::renderSelectionBar(const std::string& pageFields, const std::string& okButton,
                                           PageFieldsAt fieldsAt, int height) const {
  const bool before = fieldsAt == PageFieldsAt::BeforeDirection;
  return "<div class=\"selection\" style=\"height:" + std::to_string(height) + "px\"><label>" +
         escapeHtml(clientLabel_) + "</label>" + adClinetip.render("adClinetip") + "<label>日期:</label>" +
         adYear.render("adYear", 44) + adMonth.render("adMonth") + adDay.render("adDay") +
         (before ? pageFields : "") + adDir.render("adDir") + (before ? "" : pageFields) + okButton + "</div>";
}

std::string ReportPage::renderGrid(DbQuery& query, const std::vector<GridColumn>& columns, const GridLook& look) {
  const std::string titleStyle = " style=\"background:" + escapeHtml(look.titleBackground) +
                                 ";color:" + escapeHtml(look.titleColour) + "\"";
  std::string html = "<table id=\"IWDBGrid\" class=\"grid\"><thead><tr>";
  for (const GridColumn& column : columns) html += "<th" + titleStyle + ">" + escapeHtml(column.title) + "</th>";
  html += "</tr></thead><tbody>";
  bool currentRowDrawn = false;
  if (query.isOpen() && query.recordCount() > 0) {
    const std::size_t current = query.recNo();
    std::size_t row = 0;
    for (query.first(); !query.eof(); query.next(), ++row) {
      const bool isCurrent = row == current && look.currentRowColour != nullptr;
      currentRowDrawn = currentRowDrawn || isCurrent;
      html += isCurrent ? "<tr class=\"current\" id=\"IWDBGrid-current\" style=\"background:" +
                              escapeHtml(look.currentRowColour) + "\">"
                        : "<tr>";
      for (const GridColumn& column : columns) {
        const DbValue value = query.fieldValue(column.field);
        const std::string text =
            column.traffic ? (isNull(value) ? "" : formatFlow(valueAsFloat(value))) : valueAsText(value);
        html += column.traffic ? "<td class=\"number\">" : "<td>";
        html += column.clickEvent.empty()
                    ? escapeHtml(text)
                    : renderEventButton(column.clickEvent + ":" + valueAsText(value), text, "cell-link");
        html += "</td>";
      }
      html += "</tr>";
    }
    query.moveToRecord(current);
  }
  html += "</tbody></table>";
  if (currentRowDrawn && look.scrollToCurrentRow) {
    html += "<script>document.getElementById('IWDBGrid-current').scrollIntoView({block: 'nearest'});</script>";
  }
  return html;
}

}  // namespace qv
