// Lays out what reportweb reads, for the browser tests and the benchmark:
//   DIR/program/Clientip.dat   clients 127.0.0.1 and 127.0.0.2
//   DIR/log/<client>/<yyyymmdd>.xxx and dnsname.xxx
//   DIR/registry               logpath and apppath ($QV_REGISTRY_ROOT must name it)
// Day files of 127.0.0.1:
//   20040630  accepted download: WAN 2 5,000 (hours 10 and 11), WAN 1 1,000
//             (hour 10: 600, hour 12: 400); upload: WAN 2 700; plus DROP rows
//   20040701  no accepted download (only DROP rows and uploads)
//   20040702  not a database
// Day file of 127.0.0.2: 20040630 accepted download WAN 3 42.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "db/connection.h"
#include "log_files.h"
#include "settings/easy_reg.h"

namespace {

struct Row {
  const char *rech, *handle, *dir, *wan;
  long long mlen;
};

void writeDayFile(const std::filesystem::path& file, std::initializer_list<Row> rows) {
  qv::DbConnection day;
  qv::CreateLogDatabase(file, qv::LogFileKind::Day, day);
  for (const Row& row : rows) {
    day.execute(std::string("Insert into logdbtbl Values('") + row.rech + "','00','" + row.handle +
                "','192.168.1.10','10.0.0.1','TCP','80','1000','" + row.dir + "','" + row.wan + "'," +
                std::to_string(row.mlen) + ",1)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: report_fixture DIR\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    const auto program = dir / "program";
    const auto first = dir / "log" / "127.0.0.1";
    const auto second = dir / "log" / "127.0.0.2";
    for (const auto& folder : {program, first, second}) std::filesystem::create_directories(folder);
    std::ofstream(program / "Clientip.dat", std::ios::binary) << "127.0.0.1\r\n127.0.0.2\r\n";

    writeDayFile(first / "20040630.xxx", {{"10", "ACCEPT", "in", "2", 3000},
                                          {"11", "ACCEPT", "in", "2", 2000},
                                          {"10", "ACCEPT", "in", "1", 600},
                                          {"12", "ACCEPT", "in", "1", 400},
                                          {"10", "ACCEPT", "out", "2", 700},
                                          {"10", "DROP", "in", "1", 99999}});
    writeDayFile(first / "20040701.xxx", {{"09", "DROP", "in", "1", 500}, {"09", "ACCEPT", "out", "1", 300}});
    std::ofstream(first / "20040702.xxx") << "this file is not a database, it only looks like a day file";
    writeDayFile(second / "20040630.xxx", {{"08", "ACCEPT", "in", "3", 42}});

    qv::TEasyReg settings = qv::systemSettingsKey();
    settings.WriteValue("logpath", (dir / "log").string());
    settings.WriteValue("apppath", program.string() + "/");
  } catch (const std::exception& error) {
    std::cerr << "report_fixture: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
