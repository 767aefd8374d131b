#include "ini_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qv {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(IniFile, SectionsAndKeysMatchWithoutCaseAndMissingReadsEmpty) {
  testing::TempDir dir;
  std::ofstream(dir / "x.lan") << "[CAPTION]\n99999 = Title text \n[message]\nKey=v\n[proto]\n80=http\n";
  const IniFile file(dir / "x.lan");
  EXPECT_EQ(file.readString("caption", "99999"), "Title text");
  EXPECT_EQ(file.readString("Message", "KEY"), "v");
  EXPECT_EQ(file.readString("proto", "80"), "http");
  EXPECT_EQ(file.readString("proto", "443"), "");
  EXPECT_EQ(file.readString("nosection", "80"), "");
  EXPECT_EQ(IniFile(dir / "missing.ini").readString("caption", "1"), "");
  EXPECT_EQ(IniFile("").readString("caption", "1"), "");
}

TEST(IniFile, WritingAKeyKeepsEveryOtherLine) {
  testing::TempDir dir;
  const auto path = dir / "setconfig.ini";
  const struct {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"", "varizevazave", "logpath", "/x", "[varizevazave]\nlogpath=/x\n"},
      {"; comment\n[VARIZEVAZAVE]\nLogPath=old\nlan=a.lan\n", "varizevazave", "logpath", "/new",
       "; comment\n[VARIZEVAZAVE]\nlogpath=/new\nlan=a.lan\n"},
      {"[a]\nx=1\n\n[b]\ny=2\n", "a", "z", "3", "[a]\nx=1\nz=3\n\n[b]\ny=2\n"},
      {"[a]\r\nx=1\r\n", "b", "y", "", "[a]\r\nx=1\r\n[b]\r\ny=\r\n"},
      {"[a]\nx=1", "a", "x", "two words", "[a]\nx=two words\n"},
      // A byte-order mark another editor wrote stays, and is no part of the section line.
      {"\xEF\xBB\xBF[varizevazave]\r\nlogpath=old\r\n", "varizevazave", "logpath", "/x",
       "\xEF\xBB\xBF[varizevazave]\r\nlogpath=/x\r\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.before;
    IniFile(path).writeString(c.section, c.key, c.value);
    EXPECT_EQ(contents(path), c.after) << "before: " << c.before;
    EXPECT_EQ(IniFile(path).readString(c.section, c.key), c.value);
  }
}

TEST(IniFile, AFileThatCannotBeWrittenIsAnError) {
  testing::TempDir dir;
  EXPECT_THROW(IniFile(dir / "missing-folder" / "setconfig.ini").writeString("a", "b", "c"), std::runtime_error);
}

// A language chosen as "" names the language folder itself; a hand-made
// FIFO must not hang the reader.
TEST(IniFile, APathThatIsNoReadableFileReadsEmpty) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "language" / "Folder.lan");
  ASSERT_EQ(mkfifo((dir / "fifo.lan").c_str(), 0600), 0);
  for (const auto& path : {dir / "language", dir / "language" / "Folder.lan", dir / "fifo.lan"}) {
    EXPECT_EQ(IniFile(path).readString("proto", "80"), "") << path;
  }
}

TEST(IniFile, ALineBreakInASettingIsRefusedAndNothingIsWritten) {
  testing::TempDir dir;
  const auto path = dir / "setconfig.ini";
  std::ofstream(path, std::ios::binary) << "[varizevazave]\nlan=a.lan\n";
  for (const char* value : {"English.lan\nlogpath=/srv/elsewhere", "x\r", "\n"}) {
    EXPECT_THROW(IniFile(path).writeString("varizevazave", "lan", value), std::invalid_argument) << value;
    EXPECT_THROW(IniFile(path).writeString("varizevazave", value, "x"), std::invalid_argument) << value;
    EXPECT_EQ(contents(path), "[varizevazave]\nlan=a.lan\n");
  }
}

}  // namespace
}  // namespace qv
