// Lays out what reportweb reads, for the browser tests and the benchmark:
//   DIR/program/Clientip.dat   clients 127.0.0.1 and 127.0.0.2
//   DIR/log/<client>/<yyyymmdd>.xxx and dnsname.xxx
//   DIR/registry               logpath and apppath ($QV_REGISTRY_ROOT must name it)
// Day files of 127.0.0.1:
//   20040630  accepted download: WAN 2 5,000 (hours 10 and 11), WAN 1 1,000
//             (hour 10: 600, hour 12: 400); upload: WAN 2 700; plus DROP rows
//   20040701  no accepted download (only DROP rows and uploads)
//   20040702  not a database
//   20040705  the user and port reports: downloads from 10.0.0.1 on TCP port 80
//             to 192.168.1.1 .. .22 (100 times the last number each, 10:00);
//             to .22 also UDP 53 from 10.0.0.2 (50) and protocol 47 from
//             10.0.0.3 (70) at 11:00; to .21 TCP 53 from 10.0.0.4 (30, 12:00);
//             upload from .5 to 10.0.0.9 on TCP 443 (900, 09:00); with report sums
//   20040706  rows with an empty service port: ICMP without a type from
//             10.0.0.5 to 192.168.1.30 (500, 13:00), UDP upload from
//             192.168.1.31 to 10.0.0.6 without a destination port (600,
//             13:00); and TCP port 8080 from 10.0.0.7 to 192.168.1.32 (800, 14:00)
//   20040707  the same rows with report sums
//   20040708  a dual-stack day: downloads to 2001:db8:10:0:abcd:ef01:2345:25
//             from 2a00:1450:4001:80b::200e on TCP port 443 (5,000, 09:00)
//             and UDP port 443 (1,000, 10:00), and to 192.168.1.10 from
//             10.0.0.1 on TCP port 80 (3,000, 10:00); with report sums
//   20040709  the same rows without report sums
//   dnsname.xxx  192.168.1.22 alice-pc, 10.0.0.1 web.example, 192.168.1.32
//                a name of 60 Chinese characters, 10.0.0.7 one of 70 letters,
//                2001:db8:10:0:abcd:ef01:2345:25 ipv6-laptop
// Day file of 127.0.0.2: 20040630 accepted download WAN 3 42; no dnsname.xxx.
// Language file English.lan (registry value lan): ports 53 domain, 80 http,
// 8080 a name of 25 characters.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "address_text.h"
#include "db/connection.h"
#include "log_files.h"
#include "report_sums_build.h"
#include "settings/easy_reg.h"

namespace {

struct Row {
  const char *rech, *handle, *dir, *wan;
  long long mlen;
};

void insertRow(qv::DbConnection& day, const std::string& rech, const std::string& handle, const std::string& srcip,
               const std::string& dstip, const std::string& proto, const std::string& spt, const std::string& dpt,
               const std::string& dir, const std::string& wan, long long mlen) {
  day.execute("Insert into logdbtbl Values('" + rech + "','00','" + handle + "','" + srcip + "','" + dstip + "','" +
              proto + "','" + spt + "','" + dpt + "','" + dir + "','" + wan + "'," + std::to_string(mlen) + ",1)");
}

void writeDayFile(const std::filesystem::path& file, std::initializer_list<Row> rows) {
  qv::DbConnection day;
  qv::CreateLogDatabase(file, qv::LogFileKind::Day, day);
  for (const Row& row : rows) {
    insertRow(day, row.rech, row.handle, "192.168.1.10", "10.0.0.1", "TCP", "80", "1000", row.dir, row.wan, row.mlen);
  }
}

void writeUserAndPortDay(const std::filesystem::path& file) {
  qv::DbConnection day;
  qv::CreateLogDatabase(file, qv::LogFileKind::Day, day);
  for (int i = 1; i <= 22; ++i) {
    insertRow(day, "10", "ACCEPT", "10.0.0.1", "192.168.1." + std::to_string(i), "TCP", "80", "40000", "in", "1",
              100 * i);
  }
  insertRow(day, "11", "ACCEPT", "10.0.0.2", "192.168.1.22", "UDP", "53", "40001", "in", "1", 50);
  insertRow(day, "11", "ACCEPT", "10.0.0.3", "192.168.1.22", "47", "0", "0", "in", "1", 70);
  insertRow(day, "12", "ACCEPT", "10.0.0.4", "192.168.1.21", "TCP", "53", "40002", "in", "1", 30);
  insertRow(day, "09", "ACCEPT", "192.168.1.5", "10.0.0.9", "TCP", "40003", "443", "out", "1", 900);
  // The reports of this day read its report sums, those of the other days their rows.
  qv::buildReportSums(day);
}

// Rows whose service port is empty, and one with a long port and host name.
void writeEmptyPortDay(const std::filesystem::path& file, bool withReportSums) {
  qv::DbConnection day;
  qv::CreateLogDatabase(file, qv::LogFileKind::Day, day);
  insertRow(day, "13", "ACCEPT", "10.0.0.5", "192.168.1.30", "ICMP", "", "", "in", "1", 500);
  insertRow(day, "13", "ACCEPT", "192.168.1.31", "10.0.0.6", "UDP", "40010", "", "out", "1", 600);
  insertRow(day, "14", "ACCEPT", "10.0.0.7", "192.168.1.32", "TCP", "8080", "40020", "in", "1", 800);
  if (withReportSums) qv::buildReportSums(day);
}

void writeDualStackDay(const std::filesystem::path& file, bool withReportSums) {
  const std::string laptop = "2001:db8:10:0:abcd:ef01:2345:25", server = "2a00:1450:4001:80b::200e";
  qv::DbConnection day;
  qv::CreateLogDatabase(file, qv::LogFileKind::Day, day);
  insertRow(day, "09", "ACCEPT", server, laptop, "TCP", "443", "52000", "in", "1", 5000);
  insertRow(day, "10", "ACCEPT", server, laptop, "UDP", "443", "52001", "in", "1", 1000);
  insertRow(day, "10", "ACCEPT", "10.0.0.1", "192.168.1.10", "TCP", "80", "40000", "in", "1", 3000);
  if (withReportSums) qv::buildReportSums(day);
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

void writeHostNames(const std::filesystem::path& file) {
  qv::createDatabaseFile(file);
  qv::DbConnection names(file);
  names.execute("Create TABLE dnsdbtbl (srcip char(" + std::to_string(qv::kAddressTextWidth) + "), dhostname char(100))");
  names.execute("Insert into dnsdbtbl Values('192.168.1.22', 'alice-pc')");
  names.execute("Insert into dnsdbtbl Values('10.0.0.1', 'web.example')");
  names.execute("Insert into dnsdbtbl Values('192.168.1.32', '" + repeated("會議室電腦", 12) + "')");
  names.execute("Insert into dnsdbtbl Values('10.0.0.7', 'proxy-" + std::string(64, 'x') + "')");
  names.execute("Insert into dnsdbtbl Values('2001:db8:10:0:abcd:ef01:2345:25', 'ipv6-laptop')");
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
    writeUserAndPortDay(first / "20040705.xxx");
    writeEmptyPortDay(first / "20040706.xxx", false);
    writeEmptyPortDay(first / "20040707.xxx", true);
    writeDualStackDay(first / "20040708.xxx", true);
    writeDualStackDay(first / "20040709.xxx", false);
    writeHostNames(first / "dnsname.xxx");
    writeDayFile(second / "20040630.xxx", {{"08", "ACCEPT", "in", "3", 42}});
    std::filesystem::create_directories(program / "language");
    std::ofstream(program / "language" / "English.lan")
        << "[proto]\n53=domain\n80=http\n8080=http-alternate-proxy-port\n";

    qv::TEasyReg settings = qv::systemSettingsKey();
    settings.WriteValue("logpath", (dir / "log").string());
    settings.WriteValue("apppath", program.string() + "/");
    settings.WriteValue("lan", "English.lan");
  } catch (const std::exception& error) {
    std::cerr << "report_fixture: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
