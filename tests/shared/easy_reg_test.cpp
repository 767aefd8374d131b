/*
 * Tests the settings store. TEasyReg objects from systemSettingsKey keep named string values per
 * key in a values.reg file inside a directory tree under QV_REGISTRY_ROOT, which the fixture
 * points at a fresh temporary directory. Reading a missing value gives empty text and creates the
 * key. A write keeps lines it does not understand, and when it cannot happen it throws "Error:
 * Value not Created" and leaves the file as it was. parseRegFile, formatRegFile and findRegValue,
 * the file format underneath, are tested directly at the end.
 */
#include "settings/easy_reg.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "settings/reg_file.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace qv {
namespace {

class SettingsStore : public ::testing::Test {
 protected:
  // Overwrite is 1 so each test's root replaces the one before. TearDown unsets the variable so
  // nothing leaks into other suites.
  void SetUp() override { setenv("QV_REGISTRY_ROOT", root_.path().c_str(), 1); }
  void TearDown() override { unsetenv("QV_REGISTRY_ROOT"); }

  std::filesystem::path keyDirectory() const {
    return root_.path() / "HKEY_LOCAL_MACHINE/Software/QuorvelNet/varizevazave/1.0";
  }

  testing::TempDir root_;
  // This is built before SetUp sets the root, and the first test still finds the key under root_.
  // The root must therefore be read when a value is used, not when the key object is made.
  TEasyReg settings_ = systemSettingsKey();
};

TEST_F(SettingsStore, AMissingValueReadsEmptyAndCreatesTheKey) {
  EXPECT_EQ(settings_.ReadValue("udpport"), "");
  EXPECT_TRUE(std::filesystem::is_directory(keyDirectory()));
  // keyPath uses backslashes and ends with one.
  EXPECT_EQ(settings_.keyPath(), "Software\\QuorvelNet\\varizevazave\\1.0\\");
}

TEST_F(SettingsStore, AWrittenValueIsReadBackByTheNextCall) {
  settings_.WriteValue("logpath", "D:\\syslog \"main\"");
  settings_.WriteValue("udpport", "514");
  // Names match without regard to case, so "UDPPORT" replaces "udpport" and reads back as "5140".
  // Backslashes and quotes in the value come back exactly.
  settings_.WriteValue("UDPPORT", "5140");
  TEasyReg reader = systemSettingsKey();
  EXPECT_EQ(reader.ReadValue("logpath"), "D:\\syslog \"main\"");
  EXPECT_EQ(reader.ReadValue("udpport"), "5140");
  std::ifstream file(keyDirectory() / "values.reg");
  std::string header;
  std::getline(file, header);
  EXPECT_EQ(header, "Windows Registry Editor Version 5.00");
}

TEST_F(SettingsStore, EmptyNamesAreRefusedBeforeTheRegistryIsTouched) {
  struct Case {
    const char* company;
    const char* program;
    const char* version;
    const char* message;
  };
  // Blank-only names count as empty. The checks run company, program, version, so with all three
  // empty the company message wins.
  const Case cases[] = {{"  ", "p", "v", "No Company Name"},
                        {"", "", "", "No Company Name"},
                        {"c", " ", "v", "No Program Name"},
                        {"c", "p", "", "No Program Version"}};
  for (const auto& c : cases) {
    TEasyReg key;
    key.CompanyName = c.company;
    key.ProgramName = c.program;
    key.ProgramVersion = c.version;
    for (int call = 0; call < 2; ++call) {
      try {
        call == 0 ? (void)key.ReadValue("x") : key.WriteValue("x", "y");
        ADD_FAILURE() << "no error for " << c.message;
      } catch (const TEasyRegException& error) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
  }
  // Neither the reads nor the writes touched the root: it is still empty.
  EXPECT_TRUE(root_.entries().empty());
}

TEST_F(SettingsStore, AValueThatIsNotAStringFailsToRead) {
  std::filesystem::create_directories(keyDirectory());
  std::ofstream(keyDirectory() / "values.reg") << "Windows Registry Editor Version 5.00\r\n\r\n"
                                                  "\"udpport\"=dword:00000202\r\n\"logpath\"=\"/x\"\r\n";
  // A dword value throws on read while the string value next to it reads normally.
  EXPECT_THROW(settings_.ReadValue("udpport"), ERegistryException);
  EXPECT_EQ(settings_.ReadValue("logpath"), "/x");
  settings_.WriteValue("lan", "English.lan");
  // Writing another value rewrites the file but keeps the dword line.
  EXPECT_THROW(settings_.ReadValue("udpport"), ERegistryException) << "other values survive a write";
}

TEST_F(SettingsStore, AKeyThatCannotBeCreatedCannotBeWritten) {
  // A file where a key directory should be: the key can be neither opened nor created.
  std::ofstream(root_.path() / "HKEY_LOCAL_MACHINE") << "";
  // A read that cannot reach the key returns empty text instead of throwing.
  EXPECT_EQ(settings_.ReadValue("logpath"), "");
  try {
    settings_.WriteValue("logpath", "/x");
    FAIL() << "no error";
  } catch (const ERegistryException& error) {  // caught as the registry's own error
    EXPECT_STREQ(error.what(), "Error: Value not Created");
    // The thrown object is also a TEasyRegException, so callers can catch either type.
    EXPECT_NE(dynamic_cast<const TEasyRegException*>(&error), nullptr);
  }
}

std::string fileText(const std::filesystem::path& file) {
  // Reads the whole file so the text before and after a failed write can be compared.
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

TEST_F(SettingsStore, AWriteThatCannotHappenIsAnErrorAndLeavesTheKeyAsItWas) {
  using std::filesystem::perms;
  struct Case {
    const char* what;
    perms keyDirectory;
    perms valuesFile;
    perms lockFile;
  };
  const perms readable = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  // In the first case others lose write on the key directory. In the second only the owner can
  // read values.reg, while the directory and the lock file stay open.
  const Case cases[] = {
      {"key directory not writable", perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                         perms::others_exec,
       readable, readable},
      {"values file not readable", perms::all, perms::owner_read | perms::owner_write, perms::all},
  };
  // The root is opened to everyone so the unprivileged run can reach the key directory.
  std::filesystem::permissions(root_.path(), perms::all);
  settings_.WriteValue("logpath", "/old");
  settings_.WriteValue("udpport", "514");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::permissions(keyDirectory(), c.keyDirectory);
    std::filesystem::permissions(keyDirectory() / "values.reg", c.valuesFile);
    std::filesystem::permissions(keyDirectory() / "values.reg.lock", c.lockFile);
    const std::string before = fileText(keyDirectory() / "values.reg");
    // The lambda's result is checked: 0 means the expected error, 1 a write reported as done, 2 a
    // different error.
    const int result = testing::runAsNobody([this] {
      try {
        settings_.WriteValue("logpath", "/new");
        return 1;
      } catch (const TEasyRegException& error) {
        return std::string(error.what()) == "Error: Value not Created" ? 0 : 2;
      }
    });
    EXPECT_EQ(result, 0) << "1: reported as written, 2: another error";
    // The file must be byte for byte as it was before the refused write.
    EXPECT_EQ(fileText(keyDirectory() / "values.reg"), before);
  }
}

TEST_F(SettingsStore, AValueWithALineBreakIsRefusedAndTheKeyStaysReadable) {
  settings_.WriteValue("udpport", "514");
  const std::string before = fileText(keyDirectory() / "values.reg");
  // A line break in a value or a name would split the stored line and could add a value such as
  // "evil". Both are refused and the file stays unchanged.
  for (const auto& [name, text] : {std::pair{"smtpip", "10.0.0.1\n\"evil\"=\"x\""}, std::pair{"a\nb", "x"}}) {
    try {
      settings_.WriteValue(name, text);
      ADD_FAILURE() << "no error for " << name;
    } catch (const TEasyRegException& error) {
      EXPECT_STREQ(error.what(), "Error: Value not Created");
    }
  }
  EXPECT_EQ(fileText(keyDirectory() / "values.reg"), before);
  EXPECT_EQ(settings_.ReadValue("udpport"), "514");
  EXPECT_EQ(settings_.ReadValue("evil"), "");
  // A carriage return, tab, backslash and quotes have no line break among them, so they are stored
  // and read back exactly.
  settings_.WriteValue("smtpip", "10.0.0.1 \r\t\\ \"x\"");
  EXPECT_EQ(settings_.ReadValue("smtpip"), "10.0.0.1 \r\t\\ \"x\"");
}

TEST_F(SettingsStore, LinesWrittenByHandThatTheReaderDoesNotKnowKeepTheOtherValuesAndSurviveAWrite) {
  std::filesystem::create_directories(keyDirectory());
  // The lines are a default value (@), a hex blob continued onto a second line, a line without
  // quotes and an unterminated string.
  const std::string handWritten[] = {"@=\"default\"", "\"blob\"=hex:01,02,\\", "  03,04", "udpport 514",
                                     "\"broken\"=\"unterminated"};
  std::ofstream file(keyDirectory() / "values.reg");
  file << "Windows Registry Editor Version 5.00\r\n\r\n";
  for (const std::string& line : handWritten) file << line << "\r\n";
  file << "\"logpath\"=\"/x\"\r\n";
  file.close();

  EXPECT_EQ(settings_.ReadValue("logpath"), "/x");
  settings_.WriteValue("lan", "English.lan");
  EXPECT_EQ(settings_.ReadValue("logpath"), "/x");
  EXPECT_EQ(settings_.ReadValue("lan"), "English.lan");
  // The empty name reads the @ default, and the blob throws because it is not a string.
  EXPECT_EQ(settings_.ReadValue(""), "default");
  EXPECT_THROW(settings_.ReadValue("blob"), ERegistryException);
  const std::string text = fileText(keyDirectory() / "values.reg");
  // After the write each hand-written line is still in the file, ending in a line break.
  for (const std::string& line : handWritten) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
}

TEST_F(SettingsStore, ConcurrentWritersInSeveralProcessesLoseNoValue) {
  // Four processes each write 25 names of their own; all 100 must read back afterwards, so no
  // writer loses another's values.
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 25;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      TEasyReg key = systemSettingsKey();
      for (int v = 0; v < kValuesEach; ++v) key.WriteValue("w" + std::to_string(w) + "v" + std::to_string(v), "x");
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < kWriters; ++w) {
    for (int v = 0; v < kValuesEach; ++v) EXPECT_EQ(settings_.ReadValue("w" + std::to_string(w) + "v" + std::to_string(v)), "x");
  }
}

TEST(RegFile, ParsesTheExportFormatAndWritesItBack) {
  const auto values = parseRegFile(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n"
      "\"a\"=\"C:\\\\x \\\"y\\\"\"\r\n\"b\"=dword:0000000a\n\"c\"=hex:01,02\n\"\"=\"default\"\n");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].data, "C:\\x \"y\"");
  EXPECT_FALSE(values[1].isString());
  EXPECT_EQ(values[1].data, "dword:0000000a");
  EXPECT_EQ(values[3].name, "");
  // Formatting and parsing again gives the same four values.
  const auto again = parseRegFile(formatRegFile(values));
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0].data, values[0].data);
  EXPECT_EQ(again[2].data, "hex:01,02");
}

TEST(RegFile, MalformedLinesAreKeptAsTheyStandAndMatchNoName) {
  // Each malformed line becomes an Unknown entry that findRegValue never matches, so the "a" after
  // it is found. formatRegFile writes the malformed line back unchanged, on a line of its own.
  for (const char* line : {"a=b", "\"a\"", "\"a\"=\"unterminated", "\"a\"=\"b\" extra"}) {
    const auto values = parseRegFile(std::string(line) + "\n\"a\"=\"kept\"\n");
    ASSERT_EQ(values.size(), 2u) << line;
    EXPECT_EQ(values[0].kind, RegEntryKind::Unknown) << line;
    EXPECT_EQ(findRegValue(values, "a"), &values[1]) << line;
    EXPECT_NE(formatRegFile(values).find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace qv
