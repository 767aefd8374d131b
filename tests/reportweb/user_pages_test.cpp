// The user report pages in-process over a real day file and host-name database.
#include "ranking_page.h"
#include "report_pages_fixture.h"
#include "sub_report_page.h"

namespace qv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// An address as the address column of a new day file holds it.
std::string padded(const std::string& address) { return address + std::string(kAddressTextWidth - address.size(), ' '); }

// The second field is always "00" and the tenth always "1"; the other fields come from the
// arguments in the order the day-file row holds them.
testing::TrafficRow row(const char* rech, const char* handle, std::string srcip, std::string dstip, const char* proto,
                        const char* spt, const char* dpt, const char* dir, std::int64_t mlen) {
  return {{rech, "00", handle, std::move(srcip), std::move(dstip), proto, spt, dpt, dir, "1"}, mlen, 1};
}

// 30 June 2003 on 10.1.1.1: downloads of 25 local addresses 192.168.1.1 to
// .25 (100 times the last number each, from 10.0.0.1 on TCP port 80); .25
// also receives UDP 53 from 10.0.0.2 (50) and protocol 47 from 10.0.0.3 (70)
// at 11:00, and a dropped packet; .7 uploads 900 to 10.0.0.9 on TCP 443.
class UserPages : public testing::ReportPages {
 protected:
  // Accepted download for .25 totals 2500 + 50 + 70 = 2620, while the 99999-byte DROP row must not
  // count; 1 July holds only a dropped row.
  void SetUp() override {
    ReportPages::SetUp();
    std::vector<testing::TrafficRow> rows;
    for (int i = 1; i <= 25; ++i) {
      rows.push_back(row("10", "ACCEPT", "10.0.0.1", "192.168.1." + std::to_string(i), "TCP", "80", "40000", "in",
                         100 * i));
    }
    rows.push_back(row("11", "ACCEPT", "10.0.0.2", "192.168.1.25", "UDP", "53", "40001", "in", 50));
    rows.push_back(row("11", "ACCEPT", "10.0.0.3", "192.168.1.25", "47", "0", "0", "in", 70));
    rows.push_back(row("12", "DROP", "10.0.0.4", "192.168.1.25", "TCP", "22", "22", "in", 99999));
    rows.push_back(row("09", "ACCEPT", "192.168.1.7", "10.0.0.9", "TCP", "40002", "443", "out", 900));
    writeDay("20030630.xxx", rows);
    writeDay("20030701.xxx", {row("09", "DROP", "10.0.0.1", "192.168.1.1", "TCP", "80", "1", "in", 5)});
    writeHostNames({{"192.168.1.25", "alice-pc"}, {"10.0.0.1", "web.example"}});
  }

  // A drill-down from the ranking of 30 June 2003 in `direction` to the
  // sub-report at `position`, by a click on `address` as the grid sends it.
  WebPage& drillDown(int position, int direction, const std::string& address) {
    // A fresh ranking page each call, so one drill-down leaves no selection behind for the next.
    session_.replacePageOnView(std::make_unique<RankingPage>(session_, reportDefinition(ReportId::UserRanking)));
    auto& ranking = dynamic_cast<RankingPage&>(session_.pageOnView());
    selectDate(ranking, "2003", 6, 30, direction);
    ranking.IWButton1Click();
    ranking.adSelect.select(position);
    // The click carries the address padded to the column width, as the grid sends it; the returned
    // page is the one the click put on view.
    ranking.IWDBGridColumns0Click(address);
    return session_.pageOnView();
  }
};

TEST_F(UserPages, TheRankingListsTheTwentyLargestLocalAddressesOfEachDirection) {
  RankingPage page(session_, reportDefinition(ReportId::UserRanking));
  EXPECT_FALSE(page.subReportBarAndGridVisible);
  EXPECT_EQ(page.adSelect.items,
            (std::vector<std::string>{"使用者目地IP統計", "使用者Port統計", "使用者日流量分析"}));
  selectDate(page, "2003", 6, 30);
  page.IWButton1Click();
  EXPECT_TRUE(page.subReportBarAndGridVisible);
  const Rows download = rowsOf(session_.data().query(ReportId::UserRanking), {"dstip", "computername", "sumflow"});
  ASSERT_EQ(download.size(), 20u);
  EXPECT_EQ(download.front(), (std::vector<std::string>{"192.168.1.25", "alice-pc", "2620"}));
  EXPECT_EQ(download[1], (std::vector<std::string>{"192.168.1.24", "", "2400"}));
  EXPECT_EQ(download.back(), (std::vector<std::string>{"192.168.1.6", "", "600"}));

  // Direction 1 is upload, whose only row is .7 sending 900.
  selectDate(page, "2003", 6, 30, 1);
  page.IWButton1Click();
  EXPECT_EQ(rowsOf(session_.data().query(ReportId::UserRanking), {"dstip", "sumflow"}), (Rows{{"192.168.1.7", "900"}}))
      << "upload takes the local address from srcip";

  selectDate(page, "2003", 6, 29);
  page.IWButton1Click();
  // 29 June has no day file, so the click changes nothing; 1 July has rows but none accepted,
  // which counts as an empty result.
  EXPECT_TRUE(page.subReportBarAndGridVisible) << "no day file: the earlier result stays";
  selectDate(page, "2003", 7, 1);
  page.IWButton1Click();
  EXPECT_FALSE(page.subReportBarAndGridVisible) << "a day without accepted rows hides the grid";
}

// For .25 hourly, hour 11 sums 50 + 70 = 120; the ports report lists TCP 80 and UDP 53 but no row
// for protocol 47 with port 0.
TEST_F(UserPages, AClickOpensTheChosenSubReportOnTheRankingsSelection) {
  const struct {
    int position;
    int direction;
    std::string clicked;
    std::vector<std::string> fields;
    Rows rows;
  } cases[] = {
      {0, 0, padded("192.168.1.25"), {"dstip", "domainname", "sumflow"},
       {{"10.0.0.1", "web.example", "2500"}, {"10.0.0.3", "", "70"}, {"10.0.0.2", "", "50"}}},
      {1, 0, padded("192.168.1.25"), {"proto", "spt", "inflow", "sptname"}, {{"TCP", "80", "2500", ""}, {"UDP", "53", "50", ""}}},
      {2, 0, padded("192.168.1.25"), {"rech", "flow"}, {{"10", "2500"}, {"11", "120"}}},
      {0, 1, padded("192.168.1.7"), {"dstip", "sumflow"}, {{"10.0.0.9", "900"}}},
      {1, 1, padded("192.168.1.7"), {"proto", "spt", "inflow"}, {{"TCP", "443", "900"}}},
      {2, 1, padded("192.168.1.7"), {"rech", "flow", "avageflow"}, {{"09", "900", "0.25"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position) + ", direction " + std::to_string(c.direction));
    auto* target = dynamic_cast<SubReportPage*>(&drillDown(c.position, c.direction, c.clicked));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->adYear.text, "2003");
    EXPECT_EQ(target->adMonth.text(), "06");
    EXPECT_EQ(target->adDay.text(), "30");
    EXPECT_EQ(target->adDir.itemIndex, c.direction);
    // The client address is the one the fixture's selection sets, not taken from the clicked row.
    EXPECT_EQ(target->adClinetip.text(), "10.1.1.1");
    EXPECT_EQ(target->adip.text, c.clicked) << "the address as the fixed-width field holds it";
    DbQuery& query = c.position == 0   ? session_.data().query(ReportId::UserRemoteAddresses)
                     : c.position == 1 ? session_.data().query(ReportId::UserPorts)
                                       : session_.data().query(ReportId::UserHourly);
    EXPECT_EQ(rowsOf(query, c.fields), c.rows);
  }
  // Each list position opens the sub-report whose report id matches the query checked above.
  EXPECT_EQ(dynamic_cast<ReportPage&>(drillDown(0, 0, padded("192.168.1.25"))).report().id, ReportId::UserRemoteAddresses);
  EXPECT_EQ(dynamic_cast<ReportPage&>(drillDown(1, 0, padded("192.168.1.25"))).report().id, ReportId::UserPorts);
  EXPECT_EQ(dynamic_cast<ReportPage&>(drillDown(2, 0, padded("192.168.1.25"))).report().id, ReportId::UserHourly);
}

TEST_F(UserPages, ATypedAddressIsAValueComparedWithoutTrailingBlanks) {
  SubReportPage out(session_, reportDefinition(ReportId::UserRemoteAddresses));
  SubReportPage ports(session_, reportDefinition(ReportId::UserPorts));
  SubReportPage hours(session_, reportDefinition(ReportId::UserHourly));
  const std::pair<SubReportPage*, DbQuery*> pages[] = {{&out, &session_.data().query(ReportId::UserRemoteAddresses)},
                                                              {&ports, &session_.data().query(ReportId::UserPorts)},
                                                              {&hours, &session_.data().query(ReportId::UserHourly)}};
  for (const auto& [page, query] : pages) {
    EXPECT_EQ(page->adip.text, "0.0.0.0");
    selectDate(*page, "2003", 6, 30);
    page->IWOKbtnClick();
    EXPECT_EQ(query->recordCount(), 0u) << "0.0.0.0 has no traffic";
    page->adip.text = "192.168.1.25";
    page->IWOKbtnClick();
    const std::size_t typed = query->recordCount();
    EXPECT_GT(typed, 0u);
    page->adip.text = padded("192.168.1.25");
    page->IWOKbtnClick();
    EXPECT_EQ(query->recordCount(), typed);
    for (const char* hostile : {"192.168.1.25' or '1'='1", "x'; drop table logdbtbl; --"}) {
      page->adip.text = hostile;
      EXPECT_NO_THROW(page->IWOKbtnClick());
      EXPECT_EQ(query->recordCount(), 0u) << hostile;
    }
    page->adip.text = "192.168.1.25";
    selectDate(*page, "2003", 6, 29);
    page->IWOKbtnClick();
    EXPECT_EQ(query->recordCount(), 0u) << "no day file: the earlier (empty) result stays";
  }
}

// Reports that show host names throw when the database is gone and never create it; the ports
// report does not read it and still returns its two rows.
TEST_F(UserPages, AMissingHostNameDatabaseIsAnErrorAndNeverCreated) {
  std::filesystem::remove(client_ / "dnsname.xxx");
  RankingPage ranking(session_, reportDefinition(ReportId::UserRanking));
  selectDate(ranking, "2003", 6, 30);
  EXPECT_THROW(ranking.IWButton1Click(), std::runtime_error);
  SubReportPage out(session_, reportDefinition(ReportId::UserRemoteAddresses));
  selectDate(out, "2003", 6, 30);
  EXPECT_THROW(out.IWOKbtnClick(), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(client_ / "dnsname.xxx"));

  SubReportPage ports(session_, reportDefinition(ReportId::UserPorts));  // shows no host names
  selectDate(ports, "2003", 6, 30);
  ports.adip.text = "192.168.1.25";
  EXPECT_NO_THROW(ports.IWOKbtnClick());
  EXPECT_EQ(session_.data().query(ReportId::UserPorts).recordCount(), 2u);
}

// An address and a host name holding markup must appear escaped in the rendered page, never as
// live tags.
TEST_F(UserPages, TextsFromTheFilesAreEscapedOnThePage) {
  writeDay("20030702.xxx", {row("10", "ACCEPT", "10.0.0.1", "<b>x</b>", "TCP", "80", "1", "in", 5)});
  std::filesystem::remove(client_ / "dnsname.xxx");
  writeHostNames({{"<b>x</b>", "<script>alert(1)</script>"}});
  RankingPage page(session_, reportDefinition(ReportId::UserRanking));
  selectDate(page, "2003", 7, 2);
  page.IWButton1Click();
  const std::string html = page.renderContent();
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_EQ(html.find("<b>x"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

}  // namespace
}  // namespace qv
