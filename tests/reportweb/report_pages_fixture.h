#pragma once

// Report pages in-process over real day files: a session on a clock fixed at
// 5 March 2004, a temporary registry root, program folder (client list
// 10.1.1.1 and 10.1.1.2) and log root.
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "report_page.h"
#include "settings/easy_reg.h"
#include "support/merge_environment.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"
#include "web_session.h"

namespace qv::testing {

// Form posts of a session: the WAN ranking from the menu, and its Ok for
// 30 June 2003, download, the first client of the list.
inline constexpr const char* kWanRanking = "event=menu%3ASimpleInputForm1";
inline constexpr const char* kRankingOk = "event=IWOKbtn&adClinetip=0&adYear=2003&adMonth=5&adDay=29&adDir=0";

class ReportPages : public ::testing::Test {
 protected:
  ReportPages() { settings_.clock = [] { return localMoment(2004, 3, 5, 9, 0, 0); }; }

  void SetUp() override {
    setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    std::filesystem::create_directories(dir_ / "program");
    std::filesystem::create_directories(client_);
    std::ofstream(dir_ / "program" / "Clientip.dat") << "10.1.1.1\r\n10.1.1.2\r\n";
    TEasyReg settings = systemSettingsKey();
    settings.WriteValue("apppath", (dir_ / "program").string() + "\\");
    // A log path ending in a separator names the same files.
    settings.WriteValue("logpath", (dir_ / "log").string() + "\\");
  }
  void TearDown() override { unsetenv("QV_REGISTRY_ROOT"); }

  void writeDay(const std::string& name, const std::vector<TrafficRow>& rows) {
    DbConnection day;
    CreateLogDatabase(client_ / name, LogFileKind::Day, day);
    insertRows(day, rows);
  }
  // The client's host-name database with (address, name) rows.
  void writeHostNames(const std::vector<std::pair<std::string, std::string>>& names) {
    const auto file = client_ / "dnsname.xxx";
    createDatabaseFile(file);
    DbConnection database(file);
    database.execute("Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))");
    for (const auto& [address, name] : names) {
      database.execute("Insert into dnsdbtbl Values('" + address + "', '" + name + "')");
    }
  }
  static void selectDate(ReportPage& page, const std::string& year, int month, int day, int direction = 0) {
    page.adYear.text = year;
    page.adMonth.select(month - 1);
    page.adDay.select(day - 1);
    page.adDir.select(direction);
  }
  // The query's rows as texts of the given fields (calculated ones too),
  // fixed-width texts without their padding.
  static std::vector<std::vector<std::string>> rowsOf(DbQuery& query, const std::vector<std::string>& fields) {
    std::vector<std::vector<std::string>> rows;
    if (!query.isOpen()) return rows;
    for (query.first(); !query.eof(); query.next()) {
      std::vector<std::string> row;
      for (const std::string& field : fields) {
        std::string text = query.fieldAsText(field);
        text.erase(text.find_last_not_of(' ') + 1);
        row.push_back(text);
      }
      rows.push_back(row);
    }
    return rows;
  }

  TempDir dir_;
  std::filesystem::path client_ = dir_ / "log" / "10.1.1.1";
  WebSettings settings_;
  WebSession session_{"0123456789abcdef0123456789abcdef", settings_};
};

}  // namespace qv::testing
