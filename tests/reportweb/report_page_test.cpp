// The WAN report pages in-process over real day files, and what any report
// page keeps in its session.
#include "ranking_page.h"
#include "report_pages_fixture.h"
#include "sub_report_page.h"

namespace qv {
namespace {

// Only the hour, handling, direction, link and traffic vary; address, protocol and ports stay
// fixed, so rows group by link alone.
testing::TrafficRow row(const char* rech, const char* handle, const char* dir, const char* wan, std::int64_t mlen) {
  return {{rech, "00", handle, "192.168.1.10", "10.0.0.1", "TCP", "80", "1000", dir, wan}, mlen, 1};
}

class WanPages : public testing::ReportPages {
 protected:
  void SetUp() override {
    ReportPages::SetUp();
    // On 30 June, accepted download gives link 2 3000+2000 = 5000 and link 1 600+400 = 1000.
    // Upload gives link 2 700. The dropped 99999 row counts nowhere. 1 July holds only a dropped
    // row.
    writeDay("20030630.xxx", {row("10", "ACCEPT", "in", "2", 3000), row("11", "ACCEPT", "in", "2", 2000),
                              row("10", "ACCEPT", "in", "1", 600), row("12", "ACCEPT", "in", "1", 400),
                              row("10", "ACCEPT", "out", "2", 700), row("10", "DROP", "in", "1", 99999)});
    writeDay("20030701.xxx", {row("09", "DROP", "in", "1", 500)});
  }

  // This returns an empty list for a closed query, so it can be called before any Ok.
  static std::vector<std::pair<std::string, double>> ranking(DbQuery& query) {
    std::vector<std::pair<std::string, double>> rows;
    if (!query.isOpen()) return rows;
    for (query.first(); !query.eof(); query.next()) rows.emplace_back(query.fieldAsText("wan"), query.fieldAsFloat("inflow"));
    return rows;
  }
};

TEST_F(WanPages, CreationSetsTodayTheFirstClientAndDownload) {
  RankingPage page(session_, reportDefinition(ReportId::WanRanking));
  // The defaults come from the fixture's clock fixed at 5 March 2004.
  EXPECT_EQ(page.adYear.text, "2004");
  EXPECT_EQ(page.adMonth.text(), "03");
  EXPECT_EQ(page.adDay.text(), "05");
  EXPECT_EQ(page.adDir.text(), "下載流量");
  EXPECT_EQ(page.adClinetip.text(), "10.1.1.1");
  // The client list in Clientip.dat has two entries, and the first is selected.
  EXPECT_EQ(page.adClinetip.items.size(), 2u);
  EXPECT_FALSE(page.subReportBarAndGridVisible);
  SubReportPage hourly(session_, reportDefinition(ReportId::WanHourly));
  EXPECT_EQ(hourly.adWan.text, "1");
}

TEST_F(WanPages, TheRankingFollowsTheVisibilityRuleAcrossOks) {
  RankingPage page(session_, reportDefinition(ReportId::WanRanking));
  selectDate(page, "2003", 6, 30);
  page.IWButton1Click();
  EXPECT_TRUE(page.subReportBarAndGridVisible);
  // The list is ordered by inflow, so link 2 (5000) comes before link 1 (1000).
  EXPECT_EQ(ranking(session_.data().query(ReportId::WanRanking)), (std::vector<std::pair<std::string, double>>{{"2", 5000}, {"1", 1000}}));

  selectDate(page, "2003", 6, 30, 1);
  page.IWButton1Click();
  EXPECT_EQ(ranking(session_.data().query(ReportId::WanRanking)), (std::vector<std::pair<std::string, double>>{{"2", 700}}));

  // None of these years names a day file: a short year, a padded one, and two paths climbing
  // directories. The earlier one-row upload result and the visible grid are kept each time.
  for (const char* year : {"03", "2003 ", "../10.1.1.1/2003", "2003\\..\\2003"}) {
    selectDate(page, year, 6, 30);
    page.IWButton1Click();
    EXPECT_TRUE(page.subReportBarAndGridVisible) << year;
    EXPECT_EQ(ranking(session_.data().query(ReportId::WanRanking)).size(), 1u) << "no file: the earlier result stays (" << year << ")";
  }

  // 1 July has only dropped traffic, so there is no accepted download and the grid hides.
  selectDate(page, "2003", 7, 1);
  page.IWButton1Click();
  EXPECT_FALSE(page.subReportBarAndGridVisible) << "a day without accepted download hides the grid";
}

TEST_F(WanPages, GoOpensTheHourlyPageOfTheChosenLinkOnTheRankingsSelection) {
  session_.replacePageOnView(std::make_unique<RankingPage>(session_, reportDefinition(ReportId::WanRanking)));
  auto& ranking = dynamic_cast<RankingPage&>(session_.pageOnView());
  selectDate(ranking, "2003", 6, 30);
  ranking.IWButton1Click();
  // The column click chooses link 1, and Go opens its hourly page on the ranking's date.
  ranking.IWDBGridColumns0Click("1");
  ranking.GobtnClick();

  auto* hourly = dynamic_cast<SubReportPage*>(&session_.pageOnView());
  ASSERT_NE(hourly, nullptr);
  ASSERT_EQ(hourly->report().id, ReportId::WanHourly);
  EXPECT_EQ(hourly->adYear.text, "2003");
  EXPECT_EQ(hourly->adMonth.text(), "06");
  EXPECT_EQ(hourly->adDay.text(), "30");
  EXPECT_EQ(hourly->adWan.text, "1");
  DbQuery& query = session_.data().query(ReportId::WanHourly);
  // Link 1 has accepted download only at hours 10 (600) and 12 (400), giving two rows, with hour
  // 10 first.
  ASSERT_EQ(query.recordCount(), 2u);
  query.first();
  EXPECT_EQ(query.fieldAsText("rech"), "10");
  EXPECT_DOUBLE_EQ(query.fieldAsFloat("inflow"), 600);
  EXPECT_DOUBLE_EQ(query.fieldAsFloat("avageflow"), 600.0 / 3600);
  EXPECT_DOUBLE_EQ(query.fieldAsFloat("flowk"), 600.0 / 1024);

  // Opened again from the menu, the page shows that result under today's defaults.
  SubReportPage fromMenu(session_, reportDefinition(ReportId::WanHourly));
  EXPECT_EQ(fromMenu.adYear.text, "2004");
  EXPECT_EQ(query.recordCount(), 2u);
  fromMenu.IWOKbtnClick();  // no day file for today: nothing changes
  EXPECT_EQ(query.recordCount(), 2u);
}

TEST_F(WanPages, TheLinkTextIsAValueNeverPartOfTheStatement) {
  SubReportPage page(session_, reportDefinition(ReportId::WanHourly));
  selectDate(page, "2003", 6, 30);
  // Quoted texts are bound as the link value, so they match no link and give zero rows.
  for (const char* wan : {"1' or '1'='1", "1'; drop table logdbtbl; --"}) {
    page.adWan.text = wan;
    page.IWOKbtnClick();
    EXPECT_EQ(session_.data().query(ReportId::WanHourly).recordCount(), 0u) << wan;
  }
  page.adWan.text = "2";
  // Link 2 download has rows at hours 10 and 11, so 2 rows are expected.
  page.IWOKbtnClick();
  EXPECT_EQ(session_.data().query(ReportId::WanHourly).recordCount(), 2u);
}

TEST_F(WanPages, WithoutAClientListNoPageIsCreated) {
  // Without the client list, creating the page throws runtime_error.
  std::filesystem::remove(dir_ / "program" / "Clientip.dat");
  EXPECT_THROW(RankingPage page(session_, reportDefinition(ReportId::WanRanking)), std::runtime_error);
}

// A form value is kept only as far as the page can use it: a session never
// holds a 60 KB year, whatever a client posts.
TEST_F(WanPages, EveryTextBoxKeepsOnlyWhatItsPageCanUse) {
  SubReportPage wan(session_, reportDefinition(ReportId::WanHourly));
  SubReportPage address(session_, reportDefinition(ReportId::UserRemoteAddresses));
  SubReportPage port(session_, reportDefinition(ReportId::PortLocalAddresses));
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE5\x85\x83\xE5\xAD\x97";  // 中文字元字
  const struct {
    WebPage& page;
    EditBox& box;
    const char* name;
    std::string posted;
    std::string kept;
  } cases[] = {
      {wan, wan.adYear, "adYear", std::string(60000, '2'), "2222"},
      {wan, wan.adYear, "adYear", "2003", "2003"},
      {wan, wan.adYear, "adYear", "03", "03"},
      {wan, wan.adYear, "adYear", chinese, "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE5\x85\x83"},
      {wan, wan.adWan, "adWan", std::string(60000, '1'), "1"},
      {address, address.adip, "adip", "192.168.100.100" + std::string(60000, ' '),
       "192.168.100.100" + std::string(kAddressTextWidth - 15, ' ')},
      {address, address.adip, "adip", "10.0.0.1", "10.0.0.1"},
      {port, port.adPort, "adPort", "65535" + std::string(60000, '5'), "65535"},
      {port, port.adPort, "adPort", "", ""},
  };
  for (const auto& c : cases) {
    // After the post, both the box and the rendered input must show the cut value, with maxlength
    // set to the box's limit.
    c.page.applyFields({{c.name, c.posted}});
    EXPECT_EQ(c.box.text, c.kept) << c.name << " " << c.posted.substr(0, 20);
    EXPECT_NE(c.page.renderContent().find("name=\"" + std::string(c.name) + "\" id=\"" + c.name + "\" value=\"" +
                                          c.kept + "\" maxlength=\"" + std::to_string(c.box.maxLength) + "\""),
              std::string::npos)
        << c.name;
  }
}

// Pages below the one on view are never shown again; a client repeating
// drill-downs does not grow its session without bound.
TEST_F(WanPages, ASessionKeepsOnlyItsLastPages) {
  WebPage* last = nullptr;
  // 100 pages are shown, but only MaxPages stay in the session, and the last one shown is still on
  // view.
  for (int i = 0; i < 100; ++i) {
    auto page = std::make_unique<SubReportPage>(session_, reportDefinition(ReportId::WanHourly));
    last = page.get();
    session_.show(std::move(page));
  }
  EXPECT_EQ(session_.pageCount(), WebSession::MaxPages);
  EXPECT_EQ(&session_.pageOnView(), last);
}

}  // namespace
}  // namespace qv
