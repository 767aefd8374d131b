// Building the report sums of day files that lack them: which files, in
// which order, and `logmerger --build-sums` as a real process.
#include "report_sums_builder.h"

#include <fstream>

#include <gtest/gtest.h>

#include "settings/easy_reg.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using testing::flowRow;

// Writes a day file of `rows` rows and does not build report sums. Addresses cycle over 50 hosts,
// and row i has mlen i.
void writeDayWithoutSums(const std::filesystem::path& dayFile, int rows) {
  DbConnection day;
  CreateLogDatabase(dayFile, LogFileKind::Day, day);
  std::vector<testing::TrafficRow> traffic;
  for (int i = 0; i < rows; ++i) traffic.push_back(flowRow("192.168.1." + std::to_string(i % 50), i));
  testing::insertRows(day, traffic);
}

// Opens a connection of its own, so it can check a file another connection wrote.
bool hasSums(const std::filesystem::path& dayFile) {
  DbConnection day(dayFile);
  return hasReportSums(day);
}

TEST(DayFilesNewestFirst, OrdersByDateThenByDirectoryAndTakesOnlyDayFiles) {
  testing::TempDir dir;
  for (const char* client : {"b", "a"}) std::filesystem::create_directories(dir / client);
  // Only the names of the form eight-digit date plus .xxx count. The minute file, dnsname, the
  // seven-digit name and the hidden temporary name must all be skipped.
  for (const char* name : {"b/20040629.xxx", "b/20040701.xxx", "a/20040630.xxx", "a/20040629.xxx", "a/200406291405.ldt",
                           "a/dnsname.xxx", "a/2004063.xxx", "a/.20040628.xxx.new-1-0"}) {
    std::ofstream(dir / name) << "x";
  }
  std::vector<std::string> order;
  // The missing directory is skipped. When dates tie, b comes before a, as the directories are
  // given.
  for (const auto& file : dayFilesNewestFirst({dir / "b", dir / "a", dir / "missing"})) {
    order.push_back(file.parent_path().filename().string() + "/" + file.filename().string());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"b/20040701.xxx", "a/20040630.xxx", "b/20040629.xxx", "a/20040629.xxx"}));
}

using testing::CommandResult;

// Runs logmerger --build-sums with the given arguments, not on a terminal.
CommandResult buildSums(const std::string& arguments) {
  std::string command = QV_LOGMERGER_PATH;
  // Sends stderr into the captured output, so error lines can be searched alongside the progress
  // lines.
  command += " --build-sums " + arguments + " 2>&1";
  return testing::runShellCommand(command);
}

TEST(BuildSumsCommand, BuildsWhatLacksThemInAFolderAndItsSubfoldersNewestFirst) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "10.1.1.1");
  writeDayWithoutSums(dir / "10.1.1.1" / "20040628.xxx", 100);
  writeDayWithoutSums(dir / "20040630.xxx", 25000);
  DbConnection withSums;
  CreateLogDatabase(dir / "10.1.1.1" / "20040629.xxx", LogFileKind::Day, withSums);
  buildReportSums(withSums);

  // All three day files are numbered newest first, including the one that already has sums:
  // 20040630 is [1/3] and 20040628 is [3/3].
  const CommandResult result = buildSums(dir.path().string());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string newest = "[1/3] " + (dir / "20040630.xxx").string() + ": ";
  EXPECT_NE(result.output.find(newest + "report sums built in "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("[3/3] " + (dir / "10.1.1.1" / "20040628.xxx").string() + ": report sums built in "),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("report sums built for 2 day files; 1 had them already\n"), std::string::npos)
      << result.output;
  EXPECT_TRUE(hasSums(dir / "20040630.xxx"));
  EXPECT_TRUE(hasSums(dir / "10.1.1.1" / "20040628.xxx"));

  // A second run finds every file done and prints only the summary line.
  EXPECT_EQ(buildSums(dir.path().string()).output, "report sums built for 0 day files; 3 had them already\n");
}

TEST(BuildSumsCommand, WithoutAFolderTakesTheListedClientsAndSaysWhatItCannotBuild) {
  testing::TempDir dir;
  // logmerger reads its settings from this registry root. The variable is still set when the shell
  // starts it, and unset just after.
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  TEasyReg settings = systemSettingsKey();
  settings.WriteValue("logpath", (dir / "log").string());
  settings.WriteValue("apppath", (dir / "program").string());
  std::filesystem::create_directories(dir / "program");
  for (const char* client : {"10.1.1.1", "10.1.1.2", "10.1.1.9"}) std::filesystem::create_directories(dir / "log" / client);
  std::ofstream(dir / "program" / "Clientip.dat") << "10.1.1.1\r\n10.1.1.2\r\n";
  writeDayWithoutSums(dir / "log" / "10.1.1.1" / "20040629.xxx", 10);
  std::ofstream(dir / "log" / "10.1.1.2" / "20040629.xxx") << "not a database, only some text in a file";
  writeDayWithoutSums(dir / "log" / "10.1.1.9" / "20040629.xxx", 10);  // not listed

  const CommandResult result = buildSums("");
  unsetenv("QV_REGISTRY_ROOT");
  // A day file that cannot be built gives exit code 1 and its own line, while the other files are
  // still built.
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("cannot build the report sums of " + (dir / "log" / "10.1.1.2" / "20040629.xxx").string() +
                               ": "),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("report sums built for 1 day files; 0 had them already; 1 could not be built"),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(hasSums(dir / "log" / "10.1.1.1" / "20040629.xxx"));
  EXPECT_FALSE(hasSums(dir / "log" / "10.1.1.9" / "20040629.xxx"));

  // A folder that does not exist, or more than one argument, gives exit code 2.
  EXPECT_EQ(buildSums("/no/such/folder").exitCode, 2);
  EXPECT_EQ(buildSums("a b").exitCode, 2);
}

}  // namespace
}  // namespace qv
