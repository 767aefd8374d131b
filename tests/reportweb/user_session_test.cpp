// The session data module lets go of its files after a request and finds
// the host-name database again when a grid redraws its rows.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/traffic_rows.h"
#include "user_session.h"

namespace qv {
namespace {

// Host names come back padded to the column width.
std::string hostName(DbQuery& query) {
  const std::string text = query.fieldAsText("computername");
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(UserSession, ReleasedConnectionsAreReopenedForHostNamesOnly) {
  testing::TempDir dir;
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  const auto dayFile = dir / "20030630.xxx";
  const auto hostNames = dir / "dnsname.xxx";
  {
    DbConnection day;
    CreateLogDatabase(dayFile, LogFileKind::Day, day);
    testing::insertRows(day, {testing::TrafficRow{{"10", "00", "ACCEPT", "192.168.1.10", "10.0.0.1", "TCP", "80",
                                                   "1000", "in", "1"},
                                                  700,
                                                  1}});
    createDatabaseFile(hostNames);
    DbConnection hosts(hostNames);
    hosts.execute("Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))");
    hosts.execute("Insert into dnsdbtbl Values('10.0.0.1', 'gateway')");
  }
  TIWUserSession data;
  TIWUserSession::ReportData& ranking = data.report(ReportId::UserRanking);
  data.dnsnameCon.open(hostNames);
  ranking.connection.open(dayFile);
  ranking.query.addSqlLine("Select dstip, sum(mlen) as sumflow from logdbtbl group by dstip");
  ranking.query.open();
  EXPECT_EQ(hostName(ranking.query), "gateway");

  data.releaseConnections();
  EXPECT_FALSE(ranking.connection.isOpen());
  EXPECT_FALSE(data.dnsnameCon.isOpen());
  // Drawing the grid again walks the rows, and each row looks its host up.
  ranking.query.first();
  EXPECT_EQ(hostName(ranking.query), "gateway");
  EXPECT_FLOAT_EQ(ranking.query.fieldAsFloat("sumflow"), 700);
  EXPECT_FALSE(ranking.connection.isOpen());
  data.releaseConnections();
  EXPECT_FALSE(data.dnsnameCon.isOpen());
  unsetenv("QV_REGISTRY_ROOT");
}

}  // namespace
}  // namespace qv
