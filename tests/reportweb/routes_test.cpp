// Which route a request path takes, and that every row of the report catalog
// can be served: the parts of the report server that need no socket.
#include <gtest/gtest.h>

#include "report_catalog.h"
#include "server_controller.h"

namespace qv {
namespace {

using std::string_literals::operator""s;

TEST(Routes, RequestPathsLeadToTheirRoutes) {
  // Thirty-two lowercase hex digits. The cases show that uppercase, a non-hex "g", 31 or 33
  // characters, or an embedded NUL all give NotFound; the NUL case needs the ""s literal so the
  // string keeps its bytes after the NUL.
  const std::string id = "0123456789abcdef0123456789abcdef";
  // Methods match case-sensitively: GET and HEAD reach pages and assets, POST only session pages
  // and the CSV, and anything else is NotFound.
  const struct {
    std::string method;
    std::string url;
    Route::Kind kind;
  } cases[] = {
      {"GET", "/", Route::Kind::NewSession},
      {"HEAD", "/", Route::Kind::NewSession},
      {"POST", "/", Route::Kind::NotFound},
      // Files the pages load: which of them exist, the assets decide.
      {"GET", "/assets/logo.jpg", Route::Kind::Asset},
      {"HEAD", "/assets/page-font.css", Route::Kind::Asset},
      {"GET", "/assets/../logo.jpg", Route::Kind::Asset},
      {"POST", "/assets/logo.jpg", Route::Kind::NotFound},
      {"GET", "/assets", Route::Kind::NotFound},
      {"GET", "/logo.jpg", Route::Kind::NotFound},
      // A session's page on view, shown or submitted.
      {"GET", "/s/" + id + "/", Route::Kind::Page},
      {"HEAD", "/s/" + id + "/", Route::Kind::Page},
      {"POST", "/s/" + id + "/", Route::Kind::Page},
      {"PUT", "/s/" + id + "/", Route::Kind::NotFound},
      {"DELETE", "/s/" + id + "/", Route::Kind::NotFound},
      {"get", "/s/" + id + "/", Route::Kind::NotFound},
      // Its result as a CSV file.
      {"GET", "/s/" + id + "/result.csv", Route::Kind::ResultCsv},
      {"POST", "/s/" + id + "/result.csv", Route::Kind::ResultCsv},
      {"GET", "/s/" + id + "/result.csvx", Route::Kind::NotFound},
      {"GET", "/s/" + id + "/Result.csv", Route::Kind::NotFound},
      {"GET", "/s/" + id + "xresult.csv", Route::Kind::NotFound},
      {"GET", "/s/" + id + "//result.csv", Route::Kind::NotFound},
      {"GET", "/s/" + id + "/result.csv/", Route::Kind::NotFound},
      {"GET", "/s/" + id + "/other", Route::Kind::NotFound},
      // Malformed session identifiers.
      {"GET", "/s/" + id, Route::Kind::NotFound},
      {"GET", "/s/" + id.substr(1) + "/", Route::Kind::NotFound},
      {"GET", "/s/" + id + "0/", Route::Kind::NotFound},
      {"GET", "/s/0123456789ABCDEF0123456789ABCDEF/", Route::Kind::NotFound},
      {"GET", "/s/0123456789abcdeg0123456789abcdef/", Route::Kind::NotFound},
      {"GET", "/s/../3456789abcdef0123456789abcdef/", Route::Kind::NotFound},
      {"GET", "/s/0123456789abcdef\0" "123456789abcdef/"s, Route::Kind::NotFound},
      {"GET", "/s//", Route::Kind::NotFound},
      {"GET", "/s/", Route::Kind::NotFound},
      {"GET", "/S/" + id + "/", Route::Kind::NotFound},
      {"GET", "/x/s/" + id + "/", Route::Kind::NotFound},
      {"GET", "", Route::Kind::NotFound},
      {"GET", "/favicon.ico", Route::Kind::NotFound},
  };
  for (const auto& c : cases) {
    const Route route = routeOf(c.method, c.url);
    EXPECT_EQ(route.kind, c.kind) << c.method << " " << c.url;
    // Only the two session routes carry an identifier, and it must be exactly id; every other
    // route must leave sessionId empty.
    const bool ofSession = c.kind == Route::Kind::Page || c.kind == Route::Kind::ResultCsv;
    EXPECT_EQ(route.sessionId, ofSession ? id : "") << c.method << " " << c.url;
  }
}

// Each catalog row must be complete, with statements over rows and over sums in both directions,
// and must be either a ranking that opens sub-reports or a sub-report.
TEST(ReportCatalog, EveryRowCanBeServed) {
  // Equal sizes let the index loop cover exactly the catalog's rows.
  ASSERT_EQ(reportCatalog().size(), kReportCount);
  for (std::size_t i = 0; i < kReportCount; ++i) {
    // The cast relies on the ids running from 0 to kReportCount - 1, which the next check confirms
    // row by row.
    const ReportDefinition& report = reportDefinition(static_cast<ReportId>(i));
    SCOPED_TRACE(report.pageName);
    EXPECT_EQ(static_cast<std::size_t>(report.id), i) << "rows in the order of their ids";
    ASSERT_FALSE(report.columns.empty());
    for (const Direction direction : {Direction::Download, Direction::Upload}) {
      const ReportStatement statement = report.statement(direction);
      EXPECT_FALSE(statement.overRows.empty());
      EXPECT_FALSE(statement.overSums.empty());
    }
    // A ranking links from its first column, and every target it lists must itself be a sub-report
    // row.
    if (const RankingRole* ranking = report.ranking()) {
      EXPECT_FALSE(report.columns.front().clickEvent.empty()) << "a ranking's first column is its link";
      ASSERT_FALSE(ranking->subReports.empty());
      for (const SubReportEntry& entry : ranking->subReports) {
        EXPECT_NE(reportDefinition(entry.target).subReport(), nullptr) << entry.caption << " opens a sub-report";
      }
    } else {
      // A row that is not a ranking must be a sub-report, and none of its columns may be
      // clickable.
      const SubReportRole* subReport = report.subReport();
      ASSERT_NE(subReport, nullptr);
      EXPECT_EQ(subReport->itemParameter == nullptr, subReport->item == ReportItem::Service)
          << "a service binds :proto and :port, any other item one parameter";
      for (const GridColumn& column : report.columns) EXPECT_TRUE(column.clickEvent.empty()) << column.field;
    }
    // A row draws a chart exactly when its calculation gives hourly figures.
    const bool hourly = report.calculation.kind == Calculation::Kind::HourlyFigures;
    EXPECT_EQ(report.chartField != nullptr, hourly) << "hourly reports draw their chart";
  }
}

}  // namespace
}  // namespace qv
