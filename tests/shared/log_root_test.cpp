// The layout of the traffic log: file names and the stamps they stand for,
// the paths of each program's files, and which selection texts name a file.
#include "log_root.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using std::string_literals::operator""s;

TEST(LogRootNames, StampsBecomeFileNamesAndFileNamesTheirStamps) {
  const struct {
    const char* stamp;
    const char* name;
    bool minute;
  } cases[] = {
      {"200406301405", "200406301405.ldt", true},
      {"202601020000", "202601020000.ldt", true},
      {"999912312359", "999912312359.ldt", true},
      {"20040630", "20040630.xxx", false},
      {"00000000", "00000000.xxx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.minute ? minuteFileName(std::string_view(c.stamp)) : dayFileName(std::string_view(c.stamp)), c.name);
    EXPECT_EQ(c.minute ? minuteStampOfFileName(c.name) : dateStampOfDayFileName(c.name), c.stamp);
    EXPECT_EQ(c.minute ? dateStampOfDayFileName(c.name) : minuteStampOfFileName(c.name), std::nullopt)
        << "a name is of one kind only";
  }
  EXPECT_EQ(minuteFileName(LocalDateTime{2004, 6, 30, 14, 5, 59}), "200406301405.ldt");
  EXPECT_EQ(dayFileName(LocalDateTime{2004, 6, 30, 14, 5, 59}), "20040630.xxx");
}

TEST(LogRootNames, NamesThatAreNotExactlyAStampAndItsExtensionAreRefused) {
  const std::string refused[] = {
      "200406301405.ldt.bad", "20040630.xxx.bad",           // set aside
      "20040630140.ldt",      "2004063.xxx",                 // one digit short (11 and 7)
      "2004063014055.ldt",    "200406301.xxx",               // one digit more
      "20040630140a.ldt",     "2004O630.xxx",                // a letter inside
      "2004/0630140.ldt",     "2004\\630.xxx",               // separators
      "..0406301405.ldt",     "..040630.xxx",                // ".."
      "20040630140\0.ldt"s,   "2004063\0.xxx"s,              // NUL
      "200406301405\0.ldt"s,  "200406301405.ldt\0"s,         // NUL around a good name
      "200406301405.LDT",     "20040630.XXX",                // letter case
      ".200406301405.ldt",    " 20040630.xxx",               // anything before
      "200406301405.ldt ",    "20040630.xxx/",               // anything after
      "+20406301405.ldt",     "-2040630.xxx",                // signs are no digits
      "dnsname.xxx",          "peltrane.xxx",                // the other files of the layout
      ".ldt",                 ".xxx",
      "",
  };
  for (const std::string& name : refused) {
    EXPECT_EQ(minuteStampOfFileName(name), std::nullopt) << name;
    EXPECT_EQ(dateStampOfDayFileName(name), std::nullopt) << name;
  }
}

TEST(LogRootNames, AMinuteFileIsMergedIntoTheDayFileOfItsDateBesideIt) {
  EXPECT_EQ(dayFileOfMinuteFile("/log/10.1.1.1/200406301405.ldt"), "/log/10.1.1.1/20040630.xxx");
  EXPECT_EQ(dayFileOfMinuteFile("200406302359.ldt"), "20040630.xxx");
  EXPECT_EQ(dayFileOfMinuteFile("/log/10.1.1.1/200406301405.ldt.bad"), std::nullopt);
  EXPECT_EQ(dayFileOfMinuteFile("/log/10.1.1.1/20040630.xxx"), std::nullopt);
}

TEST(LogRootPaths, EveryProgramFindsTheSameFiles) {
  const struct {
    std::string logRoot;
    const char* client;
    const char* directoryText;
    const char* directory;
  } cases[] = {
      // The services' normalised texts, and the texts the others use as stored.
      {NormaliseDrivePath("D:\\syslog"), "10.1.1.1", "D:\\\\syslog\\10.1.1.1\\", "/syslog/10.1.1.1/"},
      {NormaliseDrivePath("D:syslog"), "10.1.1.1", "D:\\syslog\\10.1.1.1\\", "/syslog/10.1.1.1/"},
      {"D:\\syslog", "10.1.1.1", "D:\\syslog\\10.1.1.1\\", "/syslog/10.1.1.1/"},
      {NormaliseDrivePath("/var/lib/varizevazave/log"), "10.1.1.1", "\\/var/lib/varizevazave/log\\10.1.1.1\\",
       "/var/lib/varizevazave/log/10.1.1.1/"},
      {"/var/lib/varizevazave/log", "10.1.1.1", "/var/lib/varizevazave/log\\10.1.1.1\\",
       "/var/lib/varizevazave/log/10.1.1.1/"},
      // A log root that ends in a separator names the same files.
      {"/var/log/qv/", "192.168.1.254", "/var/log/qv/\\192.168.1.254\\", "/var/log/qv/192.168.1.254/"},
      {"/var/log/qv\\", "192.168.1.254", "/var/log/qv\\\\192.168.1.254\\", "/var/log/qv/192.168.1.254/"},
      // A relative log root stays relative.
      {"log", "10.1.1.1", "log\\10.1.1.1\\", "log/10.1.1.1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logRoot);
    const LogRoot root(c.logRoot);
    const ClientDirectory directory = root.clientDirectory(c.client);
    EXPECT_EQ(directory.text(), c.directoryText);
    EXPECT_EQ(directory.path(), c.directory);
    const std::filesystem::path native = c.directory;
    EXPECT_EQ(directory.minuteFile("200406301405"), native / "200406301405.ldt");
    EXPECT_EQ(directory.dayFile("20040630"), native / "20040630.xxx");
    EXPECT_EQ(directory.hostNameDatabase(), native / "dnsname.xxx");
    EXPECT_EQ(ClientDirectory(directory.text()).dayFile("20040630"), directory.dayFile("20040630"))
        << "a merge job gets the directory as its text";
    EXPECT_EQ(root.portFlowDatabase(), native.parent_path().parent_path() / "peltrane.xxx");
    EXPECT_EQ(root.selectedDayFile(c.client, "2004", "06", "30"), directory.dayFile("20040630"));
  }
}

TEST(LogRootPaths, ASelectionNamesNoFileWhenATextWouldLeadElsewhere) {
  const LogRoot root("/log");
  const struct {
    std::string client, year, month, day;
    std::optional<std::filesystem::path> file;
  } cases[] = {
      {"10.1.1.1", "2004", "06", "30", "/log/10.1.1.1/20040630.xxx"},
      // Typed years are used as they stand, wrong or not.
      {"10.1.1.1", "04", "06", "30", "/log/10.1.1.1/040630.xxx"},
      {"10.1.1.1", "2004 ", "06", "30", "/log/10.1.1.1/2004 0630.xxx"},
      {"10.1.1.1", "", "06", "30", "/log/10.1.1.1/0630.xxx"},
      {"10.1.1.1", ".", "06", "30", "/log/10.1.1.1/.0630.xxx"},
      {"10.1.1.1 ", "2004", "06", "30", "/log/10.1.1.1 /20040630.xxx"},
      // Texts that would lead out of the client directory, or end the path early.
      {"10.1.1.1", "../x", "06", "30", std::nullopt},
      {"10.1.1.1", "..", "06", "30", std::nullopt},
      {"10.1.1.1", "20\\4", "06", "30", std::nullopt},
      {"10.1.1.1", "20\0" "4"s, "06", "30", std::nullopt},
      {"10.1.1.1", "2004", "0\n", "30", std::nullopt},
      {"10.1.1.1", "2004", "06", "3/", std::nullopt},
      {"../10.1.1.2", "2004", "06", "30", std::nullopt},
      {"10.1.1.1/..", "2004", "06", "30", std::nullopt},
      // No client selected, or one that would name the log root itself.
      {"", "2004", "06", "30", std::nullopt},
      {".", "2004", "06", "30", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(root.selectedDayFile(c.client, c.year, c.month, c.day), c.file)
        << "client \"" << c.client << "\", year \"" << c.year << "\"";
  }
}

TEST(LogRootPaths, ClientEntriesAndSelectionTextsFollowOneRule) {
  const struct {
    std::string text;
    bool part;
    bool client;
  } cases[] = {
      {"10.1.1.1", true, true},  {"10.1.1.1 ", true, true}, {"firewall-a", true, true},
      {"", true, false},         {".", true, false},         {"..", false, false},
      {"x..y", false, false},    {"a/b", false, false},      {"a\\b", false, false},
      {"a\tb", false, false},    {"a\x7f", false, false},    {"a\0b"s, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!pathPartProblem(c.text), c.part) << c.text;
    EXPECT_EQ(!clientEntryProblem(c.text), c.client) << c.text;
  }
}

}  // namespace
}  // namespace qv
