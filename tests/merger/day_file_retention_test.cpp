// Which day files the retention settings remove, and the removal on real
// directories, including the free-space floor on a small file system.
#include <sys/mount.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "day_file_retention.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

DayFileEntry entry(const std::string& client, const std::string& date, std::uintmax_t bytes = 100) {
  // Each entry sits at /log/<client>/<date>.xxx and is 100 bytes unless a size is given.
  return {std::filesystem::path("/log") / client / (date + ".xxx"), date, bytes};
}

std::vector<std::string> removedNames(const std::vector<DayFileRemoval>& removals) {
  std::vector<std::string> names;
  for (const auto& removal : removals) {
    // Each removal is rendered as client/date plus the rule that chose it, for example "b/20040628
    // space".
    names.push_back(removal.entry.file.parent_path().filename().string() + "/" + removal.entry.date +
                    (removal.reason == RemovalReason::OlderThanKept ? " age" : " space"));
  }
  return names;
}

TEST(DayFileRetention, ChoosesTheOldestFilesAndNeverToday) {
  const std::vector<DayFileEntry> files = {entry("a", "20040630"), entry("b", "20040628"), entry("a", "20040701"),
                                           entry("a", "20040627"), entry("b", "20040702"), entry("b", "20040630")};
  const struct {
    const char* name;
    RetentionSettings settings;
    std::uintmax_t freeBytes;
    std::vector<std::string> removed;
  } cases[] = {
      {"both rules off", {0, 0}, 0, {}},
      {"keep 3 days: today and the two before", {3, 0}, 1'000'000, {"a/20040627 age", "b/20040628 age"}},
      {"keep 1 day: today only", {1, 0}, 1'000'000,
       {"a/20040627 age", "b/20040628 age", "a/20040630 age", "b/20040630 age"}},
      {"free space enough", {0, 1000}, 1000, {}},
      {"free space short by 150 bytes: the two oldest", {0, 1000}, 850, {"a/20040627 space", "b/20040628 space"}},
      {"nothing but today's left to free", {0, 1'000'000}, 0,
       {"a/20040627 space", "b/20040628 space", "a/20040630 space", "b/20040630 space"}},
      {"age first, then space", {4, 1000}, 850, {"a/20040627 age", "b/20040628 space"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removedNames(dayFilesToRemove(files, "20040701", c.settings, c.freeBytes)), c.removed) << c.name;
  }
}

TEST(DayFileRetention, ReadsWholeNumbersAndCountsDaysAcrossMonthAndYearEnds) {
  const struct {
    const char* keepDays;
    const char* minFree;
    int days;
    std::uintmax_t bytes;
    std::size_t problems;
  } cases[] = {{"", "", 0, 0, 0},       {"0", "0", 0, 0, 0},          {"30", "500", 30, 500'000'000, 0},
               {"-1", "1.5", 0, 0, 2}, {"thirty", "", 0, 0, 1},       {"7 ", "99999999999999", 0, 0, 2}};
  for (const auto& c : cases) {
    const RetentionSettingsRead read = parseRetentionSettings(c.keepDays, c.minFree);
    EXPECT_EQ(read.settings.keepDays, c.days) << c.keepDays;
    EXPECT_EQ(read.settings.minFreeBytes, c.bytes) << c.minFree;
    EXPECT_EQ(read.problems.size(), c.problems) << c.keepDays << " / " << c.minFree;
  }
  const std::tuple<const char*, int, const char*> dates[] = {
      {"20040701", 1, "20040630"}, {"20040301", 1, "20040229"}, {"20050101", 1, "20041231"},
      {"20040701", 0, "20040701"}, {"20040301", 366, "20030301"}};
  for (const auto& [date, days, before] : dates) EXPECT_EQ(dateBefore(date, days), before) << date << " - " << days;
}

void touch(const std::filesystem::path& file, std::size_t bytes = 10) {
  std::filesystem::create_directories(file.parent_path());
  // The file holds `bytes` copies of 'x', so its size is exactly known; missing directories are
  // created first.
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

TEST(DayFileRetention, RemovesOnlyDayFilesAndReportsEachRemoval) {
  testing::TempDir dir;
  const auto client = dir / "log" / "10.1.1.1";
  for (const char* name : {"20040627.xxx", "20040627.xxx-wal", "20040630.xxx", "20040701.xxx", "dnsname.xxx",
                           "200406270001.ldt", "peltrane.xxx", "2004062.xxx"}) {
    touch(client / name);
  }
  std::vector<std::string> reports;
  DayFileRetention retention([&](const std::string& message) { reports.push_back(message); });

  retention.apply({}, dir / "log", {client}, "20040701");
  EXPECT_TRUE(reports.empty()) << "nothing happens with both rules off";
  EXPECT_TRUE(std::filesystem::exists(client / "20040627.xxx"));

  // Keeping 2 days with today 20040701 spares 20040630 and 20040701, so only 20040627 goes,
  // together with its -wal file.
  retention.apply({2, 0}, dir / "log", {client}, "20040701");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("20040627.xxx (older than 2 days)"), std::string::npos) << reports[0];
  EXPECT_FALSE(std::filesystem::exists(client / "20040627.xxx"));
  EXPECT_FALSE(std::filesystem::exists(client / "20040627.xxx-wal"));
  for (const char* kept : {"20040630.xxx", "20040701.xxx", "dnsname.xxx", "200406270001.ldt", "peltrane.xxx",
                           "2004062.xxx"}) {
    EXPECT_TRUE(std::filesystem::exists(client / kept)) << kept;
  }
}

// A file system of its own, so that its free space is known and small.
class SmallFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_);
    // Mounting needs privileges; without them the whole fixture is skipped instead of failing.
    if (mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=4m") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    }
    mounted_ = true;
  }
  void TearDown() override {
    // MNT_DETACH unmounts lazily, so a handle still open on the file system cannot make the
    // teardown fail.
    if (mounted_) umount2(root_.c_str(), MNT_DETACH);
  }

  testing::TempDir dir_;
  // root_ is declared after dir_, so the temporary directory exists before the path is built from
  // it.
  std::filesystem::path root_ = dir_ / "log";
  bool mounted_ = false;
};

TEST_F(SmallFileSystem, TheFreeSpaceFloorRemovesTheOldestDayFilesFirst) {
  const auto first = root_ / "10.1.1.1";
  const auto second = root_ / "10.1.1.2";
  // Six day files of 512 KiB: 3 MiB of the 4 MiB used.
  for (const auto& file : {first / "20040625.xxx", second / "20040626.xxx", first / "20040627.xxx",
                           second / "20040628.xxx", first / "20040629.xxx", first / "20040701.xxx"}) {
    touch(file, 512 * 1024);
  }
  std::vector<std::string> reports;
  DayFileRetention retention([&](const std::string& message) { reports.push_back(message); });
  // About 1 MiB is free and the floor is 2,000,000 bytes. Removing the two oldest files frees
  // another 1 MiB, for about 2,097,152 bytes, which is enough, so 20040628 and later stay.
  retention.apply({0, 2'000'000}, root_, {first, second}, "20040701");

  EXPECT_GE(std::filesystem::space(root_).available, 2'000'000u);
  EXPECT_FALSE(std::filesystem::exists(first / "20040625.xxx"));
  EXPECT_FALSE(std::filesystem::exists(second / "20040626.xxx"));
  EXPECT_TRUE(std::filesystem::exists(second / "20040628.xxx")) << "no more than the floor needs";
  EXPECT_TRUE(std::filesystem::exists(first / "20040629.xxx"));
  EXPECT_TRUE(std::filesystem::exists(first / "20040701.xxx"));
  EXPECT_NE(reports.front().find("20040625.xxx (to keep 2 MB free)"), std::string::npos) << reports.front();

  // A floor that today's file alone breaks is reported once, not at every tick.
  reports.clear();
  // A floor of 5,000,000 bytes exceeds the 4 MiB file system, so it cannot be met even with only
  // today's file left; across three ticks it must be reported once.
  for (int tick = 0; tick < 3; ++tick) retention.apply({0, 5'000'000}, root_, {first, second}, "20040701");
  EXPECT_TRUE(std::filesystem::exists(first / "20040701.xxx"));
  const auto missed = std::count_if(reports.begin(), reports.end(),
                                    [](const std::string& r) { return r.find("no day file before today") != std::string::npos; });
  EXPECT_EQ(missed, 1);
}

}  // namespace
}  // namespace qv
