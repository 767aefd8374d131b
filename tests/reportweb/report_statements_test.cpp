// The statements of the user and port reports, per direction, and the
// protocol position a port ranking row hands to its sub-report.
#include <gtest/gtest.h>

#include "report_statements.h"
#include "sub_report_page.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

// Statements are fixed word for word in both directions. Download filters dir='in' and upload
// filters dir='out'. Each side groups on its own column, but the result keeps the download's field
// names (srcip as dstip, dpt as spt), so one grid definition reads either direction.
TEST(UserAndPortStatements, TakeEachSideFromItsColumnByDirection) {
  const struct {
    const char* name;
    Lines download;
    Lines upload;
  } cases[] = {
      {"user ranking", userRanking(Direction::Download).overRows, userRanking(Direction::Upload).overRows},
      {"user remote addresses", userRemoteAddresses(Direction::Download).overRows, userRemoteAddresses(Direction::Upload).overRows},
      {"user ports", userPorts(Direction::Download).overRows, userPorts(Direction::Upload).overRows},
      {"port ranking", portRanking(Direction::Download).overRows, portRanking(Direction::Upload).overRows},
      {"port remote addresses", portRemoteAddresses(Direction::Download).overRows, portRemoteAddresses(Direction::Upload).overRows},
      {"port local addresses", portLocalAddresses(Direction::Download).overRows, portLocalAddresses(Direction::Upload).overRows},
  };
  // Indexed in step with cases: [i][0] is the download lines and [i][1] the upload lines. The text
  // is compared exactly, including quirks such as "'ACCEPT'and" and a doubled blank before "from",
  // so any spacing change to a statement fails here.
  const Lines expected[][2] = {
      {{"Select top 20 sum(mlen) as sumflow, dstip as dstip from logdbtbl", " Where handle ='ACCEPT' and dir='in'",
        " group by dstip", " order by sum(mlen) desc, dstip"},
       {"Select top 20 sum(mlen) as sumflow, srcip as dstip from logdbtbl", " Where handle ='ACCEPT' and dir='out'",
        " group by srcip", " order by sum(mlen) desc, srcip"}},
      {{"Select top 20 sum(mlen) as sumflow, srcip as dstip from logdbtbl", " Where handle ='ACCEPT'and dir ='in'",
        " and dstip=:adip", " group by srcip", " order by sum(mlen) desc, srcip"},
       {"Select top 20 sum(mlen) as sumflow, dstip from logdbtbl", " Where handle ='ACCEPT'and dir ='out'",
        " and srcip=:adip", " group by dstip", " order by sum(mlen) desc, dstip"}},
      {{"Select top 20 sum(mlen) as inflow, proto, spt as spt from logdbtbl",
        " where handle ='ACCEPT' and dir ='in' and proto<>'47'", " and dstip=:adip", " group by proto, spt", " order by sum(mlen) desc, proto, spt"},
       {"Select top 20 sum(mlen) as inflow, proto, dpt as spt from logdbtbl",
        " where handle ='ACCEPT' and dir ='out' and proto<>'47'", " and srcip=:adip", " group by proto, dpt", " order by sum(mlen) desc, proto, dpt"}},
      {{"Select top 20 sum(mlen) as inflow, proto, spt as spt  from logdbtbl",
        " Where handle ='ACCEPT' and dir ='in' and proto<>'47'", " group by proto, spt", " order by sum(mlen) desc, proto, spt"},
       {"Select top 20 sum(mlen) as inflow, proto, dpt as spt  from logdbtbl",
        " Where handle ='ACCEPT' and dir ='out' and proto<>'47'", " group by proto, dpt", " order by sum(mlen) desc, proto, dpt"}},
      {{"Select top 20 sum(mlen) as inflow, srcip as dstip from logdbtbl", " Where handle ='ACCEPT' and dir ='in'",
        " and proto=:proto and spt=:port", " group by srcip", " order by sum(mlen) desc, srcip"},
       {"Select top 20 sum(mlen) as inflow, dstip as dstip from logdbtbl", " Where handle ='ACCEPT' and dir ='out'",
        " and proto=:proto and dpt=:port", " group by dstip", " order by sum(mlen) desc, dstip"}},
      {{"Select top 20 sum(mlen) as inflow, dstip as dstip from logdbtbl", " Where handle ='ACCEPT' and dir ='in'",
        " and proto=:proto and spt=:port", " group by dstip", " order by sum(mlen) desc, dstip"},
       {"Select top 20 sum(mlen) as inflow, srcip as dstip from logdbtbl", " Where handle ='ACCEPT' and dir ='out'",
        " and proto=:proto and dpt=:port", " group by srcip", " order by sum(mlen) desc, srcip"}},
  };
  // Iterates by index so that each case pairs with its row in expected.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].download, expected[i][0]) << cases[i].name;
    EXPECT_EQ(cases[i].upload, expected[i][1]) << cases[i].name;
  }
  // The hourly pages replace only the third line of their stored statement.
  const std::pair<ReportStatement, Lines> hourly[] = {
      {userHourly(Direction::Download),
       {"Select  sum(mlen) as flow, rech from logdbtbl", "Where handle = 'ACCEPT' ", "and dir ='in' and dstip=:ip",
        "group by rech", "order by rech"}},
      {userHourly(Direction::Upload),
       {"Select  sum(mlen) as flow, rech from logdbtbl", "Where handle = 'ACCEPT' ", "and dir ='out' and srcip=:ip",
        "group by rech", "order by rech"}},
      {portHourly(Direction::Download),
       {"Select  sum(mlen) as flow, rech from logdbtbl", "Where handle = 'ACCEPT'",
        "and dir ='in' and proto=:proto and spt=:port", "group by rech", "order by rech"}},
      {portHourly(Direction::Upload),
       {"Select  sum(mlen) as flow, rech from logdbtbl", "Where handle = 'ACCEPT'",
        "and dir ='out' and proto=:proto and dpt=:port", "group by rech", "order by rech"}},
  };
  // Only overRows is fixed here; the third line of each carries the direction and the bound
  // parameter (:ip, or :proto with :port).
  for (const auto& [statement, lines] : hourly) EXPECT_EQ(statement.overRows, lines);
}

// protocolPosition trims blanks on both sides and then matches case-sensitively. "UDP" gives 1 and
// "ICMP" gives 2; anything else, including "udp", "47", "UDPX" and the empty text, falls back to
// 0, the TCP position.
TEST(ProtocolPosition, UdpAndIcmpAfterTrimmingEverythingElseTcp) {
  const std::pair<const char*, int> cases[] = {
      {"TCP", 0}, {"UDP", 1}, {"ICMP", 2}, {"UDP  ", 1}, {" ICMP", 2}, {"udp", 0},
      {"icmp", 0}, {"47", 0}, {"", 0}, {"UDPX", 0},
  };
  // Quotes the protocol in the failure message so that leading and trailing blanks are visible.
  for (const auto& [proto, position] : cases) EXPECT_EQ(protocolPosition(proto), position) << "'" << proto << "'";
}

}  // namespace
}  // namespace qv
