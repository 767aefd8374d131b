// The demo office of scripts/run, as the report pages would show it: its
// history is made through the collector's and the merger's code, and its
// rankings look like an office (local users are local, services are services,
// the busiest computers have names).
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/query.h"
#include "ini_file.h"
#include "log_files.h"
#include "office_history.h"
#include "office_traffic.h"
#include "report_statements.h"
#include "report_sums.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Wednesday 7 July 2004, 09:00: the two days before are weekdays.
const LocalDateTime kNow{2004, 7, 7, 9, 0, 0};

// Fixture whose two days of demo history are written once and shared by every test in the suite,
// so the tests only read them and must not change them.
class OfficeDemo : public ::testing::Test {
 protected:
  // With kNow on 7 July and two days asked for, the history should cover 5 and 6 July; the call
  // returns 2 when both day files are written. Each problem it reports becomes a test failure
  // without stopping the setup.
  static void SetUpTestSuite() {
    directory_ = new testing::TempDir;
    std::filesystem::create_directories(*directory_ / "log" / "127.0.0.1");
    const int written = demo::writeOfficeHistory((*directory_ / "log").string(), "127.0.0.1", kNow, 2,
                                                 [](const std::string& problem) { ADD_FAILURE() << problem; });
    ASSERT_EQ(written, 2);
  }
  static void TearDownTestSuite() { delete directory_; }

  // Directory of the one demo client; its day files are named by date, as 20040706.xxx.
  static std::filesystem::path client() { return *directory_ / "log" / "127.0.0.1"; }

  // A report's rows (over the day's rows and over its report sums, which must
  // agree) as (address or port, protocol) pairs.
  static std::vector<std::pair<std::string, std::string>> ranking(const ReportStatement& statement,
                                                                  const std::string& field) {
    // 20040706 is the full weekday before kNow, so every ranking is taken from that day.
    DbConnection day(client() / "20040706.xxx");
    EXPECT_TRUE(hasReportSums(day));
    std::vector<std::vector<std::pair<std::string, std::string>>> results;
    // Runs the rows query first and the report sums query second, so results[0] holds the rows and
    // results[1] the sums.
    for (const auto& lines : {statement.overRows, statement.overSums}) {
      DbQuery query(day);
      query.setSql(lines);
      query.open();
      auto& rows = results.emplace_back();
      for (query.first(); !query.eof(); query.next()) {
        const std::string value = query.fieldAsText(field);
        // value.substr(0, value.find(' ')) keeps the text up to the first space, or the whole
        // value when there is none. Only the port ranking ("spt") pairs each row with its cut
        // protocol; other fields pair with "".
        rows.emplace_back(value.substr(0, value.find(' ')),
                          field == "spt" ? query.fieldAsText("proto").substr(0, query.fieldAsText("proto").find(' '))
                                         : "");
      }
    }
    // EXPECT rather than ASSERT, so a mismatch is reported and the rows are still returned for the
    // caller's own checks.
    EXPECT_EQ(results[0], results[1]) << "rows and report sums";
    return results[0];
  }

  static testing::TempDir* directory_;
};

testing::TempDir* OfficeDemo::directory_ = nullptr;

TEST_F(OfficeDemo, LocalUsersAreTheOfficesAddressesInBothDirections) {
  for (const Direction direction : {Direction::Download, Direction::Upload}) {
    const auto users = ranking(userRanking(direction), "dstip");
    ASSERT_EQ(users.size(), 20u) << "the top 20 of two dozen computers";
    for (const auto& [address, unused] : users) {
      // rfind with position 0 succeeds only at the start, so this is a prefix test on the address.
      EXPECT_EQ(address.rfind("192.168.1.", 0), 0u) << address << " among the local users, " << dirValue(direction);
    }
  }
}

TEST_F(OfficeDemo, TheBusiestComputersHaveHostNames) {
  std::set<std::string> named;
  for (const auto& host : demo::officeHostNames()) named.insert(host.address);
  const auto users = ranking(userRanking(Direction::Download), "dstip");
  // Only the first five download users need a host name.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(named.count(users[i].first)) << users[i].first << " has no name";
}

TEST_F(OfficeDemo, TheTopServicePortsAreNamedServices) {
  const IniFile language(QV_LANGUAGE_FILE);
  for (const Direction direction : {Direction::Download, Direction::Upload}) {
    const auto ports = ranking(portRanking(direction), "spt");
    ASSERT_GE(ports.size(), 5u);
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const auto& [port, protocol] = ports[i];
      if (i < 5) {
        EXPECT_NE(protocol, "ICMP") << "row " << i << ", " << dirValue(direction);
      }
      // Pings list their ICMP type; every TCP and UDP port is a service with a name, none a client's port.
      if (protocol != "ICMP") {
        // A port counts as named when the language file's "proto" section has a non-empty text for
        // it.
        EXPECT_NE(language.readString("proto", port), "") << protocol << " " << port << ", " << dirValue(direction);
      }
    }
  }
}

TEST_F(OfficeDemo, HistoryFillsTheDaysBeforeTodayOnceWithOfficeHours) {
  EXPECT_TRUE(std::filesystem::exists(client() / "20040705.xxx"));
  EXPECT_TRUE(std::filesystem::exists(client() / "20040706.xxx"));
  // The history writes only the days before kNow.
  EXPECT_FALSE(std::filesystem::exists(client() / "20040707.xxx")) << "today is the live stream's";
  for (const auto& entry : std::filesystem::directory_iterator(client())) {
    EXPECT_NE(entry.path().extension(), ".ldt") << "every minute file was merged";
  }

  DbConnection day(client() / "20040706.xxx");
  DbQuery hours(day);
  hours.setSql(wanHourly(Direction::Download).overRows);
  hours.setParameter("wan", std::string("1"));
  hours.open();
  std::map<std::string, double> traffic;
  for (hours.first(); !hours.eof(); hours.next()) traffic[hours.fieldAsText("rech")] = hours.fieldAsFloat("inflow");
  EXPECT_EQ(traffic.size(), 24u) << "every hour has some traffic";
  // With hour 03 at 100 bytes, hour 10 must exceed 1000.
  EXPECT_GT(traffic["10"], 10 * traffic["03"]) << "office hours are busy, nights quiet";
  // The day file is closed before its size is read and the history is written again over it.
  day.close();

  const auto size = std::filesystem::file_size(client() / "20040706.xxx");
  // A second run over days that already exist writes none of them, so it returns 0.
  EXPECT_EQ(demo::writeOfficeHistory((*directory_ / "log").string(), "127.0.0.1", kNow, 2,
                                     [](const std::string& problem) { ADD_FAILURE() << problem; }),
            0);
  EXPECT_EQ(std::filesystem::file_size(client() / "20040706.xxx"), size) << "an existing day is left as it is";
}

}  // namespace
}  // namespace qv
