// The port report pages in-process over a real day file, host-name database
// and language file.
#include "ranking_page.h"
#include "report_pages_fixture.h"
#include "sub_report_page.h"

namespace qv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The key fields are the hour, minute "00", ACCEPT, source, destination, protocol, both ports,
// direction and a final "1". The traffic follows, with a count of 1.
testing::TrafficRow row(const char* rech, std::string srcip, std::string dstip, const char* proto, const char* spt,
                        const char* dpt, const char* dir, std::int64_t mlen) {
  return {{rech, "00", "ACCEPT", std::move(srcip), std::move(dstip), proto, spt, dpt, dir, "1"}, mlen, 1};
}

// 30 June 2003 on 10.1.1.1, download (service port in spt): UDP 53 from
// 10.0.0.2 to .2 (3000, 10:00) and .3 (500, 11:00); TCP 80 (2000) and TCP 53
// (1000) from 10.0.0.1 to .1; protocol 47 (9000); "udp" in lower case port
// 123 (100). Upload (service port in dpt): .1 to 10.0.0.5 TCP 443 (700).
class PortPages : public testing::ReportPages {
 protected:
  void SetUp() override {
    ReportPages::SetUp();
    // The ranking sums below come from these rows: UDP 53 totals 3000+500, and TCP 53 stays apart
    // from UDP 53.
    writeDay("20030630.xxx", {row("10", "10.0.0.2", "192.168.1.2", "UDP", "53", "40000", "in", 3000),
                              row("11", "10.0.0.2", "192.168.1.3", "UDP", "53", "40001", "in", 500),
                              row("12", "10.0.0.1", "192.168.1.1", "TCP", "80", "40002", "in", 2000),
                              row("13", "10.0.0.1", "192.168.1.1", "TCP", "53", "40003", "in", 1000),
                              row("13", "10.0.0.7", "192.168.1.1", "47", "0", "0", "in", 9000),
                              row("14", "10.0.0.8", "192.168.1.1", "udp", "123", "123", "in", 100),
                              row("09", "192.168.1.1", "10.0.0.5", "TCP", "40004", "443", "out", 700)});
    writeHostNames({{"10.0.0.2", "dns.example"}, {"192.168.1.2", "bob-pc"}});
    std::filesystem::create_directories(dir_ / "program" / "language");
    // The proto section names 53, 80 and 443 only, so port 123 gets an empty sptname.
    std::ofstream(dir_ / "program" / "language" / "English.lan") << "[proto]\n53=domain\n80=http\n443=https\n";
    systemSettingsKey().WriteValue("lan", "English.lan");
  }

  // A drill-down from the port ranking of 30 June 2003 by a click on `port`
  // as the grid sends it (padded to the column's width).
  SubReportPage& drillDown(int position, int direction, const std::string& port) {
    // The ranking is put on view so that the grid click can replace it, after which the new page
    // on view is read back.
    session_.replacePageOnView(std::make_unique<RankingPage>(session_, reportDefinition(ReportId::PortRanking)));
    auto& ranking = dynamic_cast<RankingPage&>(session_.pageOnView());
    selectDate(ranking, "2003", 6, 30, direction);
    ranking.IWButton1Click();
    // The position picks the sub report: 0 for remote addresses, 1 for local addresses and 2 for
    // hourly, as the checks below confirm.
    ranking.adSelect.select(position);
    ranking.IWDBGridColumns0Click(port);
    return dynamic_cast<SubReportPage&>(session_.pageOnView());
  }
};

TEST_F(PortPages, TheRankingListsEachProtocolAndPortWithoutProtocol47) {
  RankingPage page(session_, reportDefinition(ReportId::PortRanking));
  EXPECT_FALSE(page.subReportBarAndGridVisible);
  selectDate(page, "2003", 6, 30);
  page.IWButton1Click();
  EXPECT_TRUE(page.subReportBarAndGridVisible);
  // UDP 53 leads with 3500. Protocol 47 is left out despite its 9000, and the upload row is absent
  // from the download ranking.
  EXPECT_EQ(rowsOf(session_.data().query(ReportId::PortRanking), {"proto", "spt", "inflow", "sptname"}),
            (Rows{{"UDP", "53", "3500", "domain"},
                  {"TCP", "80", "2000", "http"},
                  {"TCP", "53", "1000", "domain"},
                  {"udp", "123", "100", ""}}));
  const std::string html = page.renderContent();
  EXPECT_NE(html.find("background:rgb(42, 89, 160);color:white"), std::string::npos);
  EXPECT_NE(html.find("background:royalblue"), std::string::npos);

  // For upload, the service port comes from dpt, so only TCP 443 with 700 is listed.
  selectDate(page, "2003", 6, 30, 1);
  page.IWButton1Click();
  EXPECT_EQ(rowsOf(session_.data().query(ReportId::PortRanking), {"proto", "spt", "inflow"}), (Rows{{"TCP", "443", "700"}}));

  // A new ranking page starts without a result, even with one in the session.
  RankingPage fresh(session_, reportDefinition(ReportId::PortRanking));
  EXPECT_FALSE(session_.data().query(ReportId::PortRanking).isOpen());
  // 29 June has no day file, so the fresh page's grid stays hidden.
  selectDate(fresh, "2003", 6, 29);
  fresh.IWButton1Click();
  EXPECT_FALSE(fresh.subReportBarAndGridVisible);
}

TEST_F(PortPages, AClickOpensTheChosenSubReportWithTheUpperRowsProtocol) {
  const struct {
    int position;
    int direction;
    const char* clicked;
    int protocol;
    std::vector<std::string> fields;
    Rows rows;
  } cases[] = {
      {0, 0, "53   ", 1, {"dstip", "computername", "inflow"}, {{"10.0.0.2", "dns.example", "3500"}}},
      {1, 0, "53   ", 1, {"dstip", "computername", "inflow"}, {{"192.168.1.2", "bob-pc", "3000"}, {"192.168.1.3", "", "500"}}},
      {2, 0, "53   ", 1, {"rech", "flow", "avageflow"}, {{"10", "3000", "0.833333333333333"}, {"11", "500", "0.138888888888889"}}},
      {0, 0, "123  ", 0, {"dstip"}, {}},
      {0, 1, "443  ", 0, {"dstip", "inflow"}, {{"10.0.0.5", "700"}}},
      {1, 1, "443  ", 0, {"dstip", "inflow"}, {{"192.168.1.1", "700"}}},
      {2, 1, "443  ", 0, {"rech", "flow"}, {{"09", "700"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("port '") + c.clicked + "', position " + std::to_string(c.position));
    SubReportPage& target = drillDown(c.position, c.direction, c.clicked);
    EXPECT_EQ(target.adProto.itemIndex, c.protocol);
    // The port box keeps the clicked text padded, exactly as the grid sent it.
    EXPECT_EQ(target.adPort.text, c.clicked);
    EXPECT_EQ(target.adYear.text, "2003");
    EXPECT_EQ(target.adMonth.text(), "06");
    EXPECT_EQ(target.adDay.text(), "30");
    EXPECT_EQ(target.adDir.itemIndex, c.direction);
    // The positions 0, 1 and 2 correspond to the three session queries read here.
    DbQuery& query = c.position == 0   ? session_.data().query(ReportId::PortRemoteAddresses)
                     : c.position == 1 ? session_.data().query(ReportId::PortLocalAddresses)
                                       : session_.data().query(ReportId::PortHourly);
    EXPECT_EQ(rowsOf(query, c.fields), c.rows);
  }
  EXPECT_EQ(drillDown(0, 0, "80   ").report().id, ReportId::PortRemoteAddresses);
  EXPECT_EQ(drillDown(1, 0, "80   ").report().id, ReportId::PortLocalAddresses);
  EXPECT_EQ(drillDown(2, 0, "80   ").report().id, ReportId::PortHourly);
}

TEST_F(PortPages, TypedPortsAreValuesAndAMissingDayEmptiesOnlyTheHourlyPage) {
  SubReportPage remote(session_, reportDefinition(ReportId::PortRemoteAddresses));
  SubReportPage local(session_, reportDefinition(ReportId::PortLocalAddresses));
  SubReportPage hours(session_, reportDefinition(ReportId::PortHourly));
  const std::pair<SubReportPage*, DbQuery*> pages[] = {{&remote, &session_.data().query(ReportId::PortRemoteAddresses)},
                                                           {&local, &session_.data().query(ReportId::PortLocalAddresses)},
                                                           {&hours, &session_.data().query(ReportId::PortHourly)}};
  for (const auto& [page, query] : pages) {
    // A page created from the menu starts on TCP with an empty port.
    EXPECT_EQ(page->adProto.text(), "TCP");
    EXPECT_EQ(page->adPort.text, "");
    selectDate(*page, "2003", 6, 30);
    page->IWOKbtnClick();
    EXPECT_EQ(query->recordCount(), 0u) << "an empty port lists nothing";
    // Index 1 is the UDP entry (see the cases above), and UDP 53 has rows for all three pages.
    page->adProto.select(1);
    page->adPort.text = "53";
    page->IWOKbtnClick();
    const std::size_t typed = query->recordCount();
    EXPECT_GT(typed, 0u);
    page->adPort.text = "53   ";
    page->IWOKbtnClick();
    EXPECT_EQ(query->recordCount(), typed) << "trailing blanks are not significant";
    // Texts carrying quotes must be taken as a port value: no exception and no rows, not a changed
    // statement.
    for (const char* hostile : {"53' or '1'='1", "1'; drop table logdbtbl; --"}) {
      page->adPort.text = hostile;
      EXPECT_NO_THROW(page->IWOKbtnClick());
      EXPECT_EQ(query->recordCount(), 0u) << hostile;
    }
    // The UDP 53 result is restored first, so the day without a file that follows is checked
    // against a known count.
    page->adPort.text = "53";
    page->IWOKbtnClick();
    selectDate(*page, "2003", 6, 29);
    page->IWOKbtnClick();
    // The hourly query may be closed once emptied, so a closed query counts as zero rows.
    EXPECT_EQ(query->isOpen() ? query->recordCount() : 0u, page == &hours ? 0u : typed)
        << "no day file: the hourly page empties its grid, the others keep theirs";
  }
}

}  // namespace
}  // namespace qv
