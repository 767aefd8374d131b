/*
 * Tests the client list. readClientList turns a file into one entry per line, accepting both
 * line-ending styles, with no trimming and no deduplication. ClientListReader also drops every
 * entry that could not name a directory below the log root, and reports each such entry once per
 * list file until it leaves that list. clientListFile finds the list whatever the letter case of
 * its name. Reports reach the test through a callback, so their count and text can be checked
 * across repeated reads.
 */
#include "client_list.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

// CRLF and bare LF both end a line, and a last line without a break still counts. Blanks around an
// address stay part of the entry, a repeated address gives two entries, and an empty file gives an
// empty list.
TEST(ClientList, LinesAreEntriesInFileOrderWithNothingTrimmed) {
  testing::TempDir dir;
  const struct {
    std::string text;
    Lines entries;
  } cases[] = {
      {"", {}},
      {"10.1.1.1\r\n", {"10.1.1.1"}},
      {"10.1.1.1\r\n10.1.1.2\r\n192.168.0.9\r\n", {"10.1.1.1", "10.1.1.2", "192.168.0.9"}},
      {"10.1.1.2\n10.1.1.1", {"10.1.1.2", "10.1.1.1"}},
      {"10.1.1.1 \r\n 10.1.1.1\r\n", {"10.1.1.1 ", " 10.1.1.1"}},
      {"10.1.1.1\r\n10.1.1.1\r\n", {"10.1.1.1", "10.1.1.1"}},
  };
  for (const auto& c : cases) {
    // Binary mode keeps the CRLF bytes exactly as written, and trunc makes each case replace the
    // text of the one before.
    std::ofstream(dir / "Clientip.dat", std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(readClientList(dir / "Clientip.dat"), c.entries) << "file text: " << c.text;
  }
}

TEST(ClientList, EntriesThatCannotNameADirectoryBelowTheLogRootAreSkippedAndReportedOnce) {
  testing::TempDir dir;
  // Only two of the eleven lines survive. The empty line, ".", "..", "x..y", a path separator of
  // either kind and a control character (tab or DEL) each make a line unusable as a directory
  // name.
  std::ofstream(dir / "Clientip.dat", std::ios::binary)
      << "../outside\r\n\r\n10.1.1.1\r\n.\r\na/b\r\na\\b\r\nx..y\r\n10.1\t.1.2\r\n10.1.1.3\x7f\r\n10.1.1.4\r\n..\r\n";
  std::vector<std::string> reports;
  ClientListReader reader([&](const std::string& message) { reports.push_back(message); });
  // Three reads of the same file still give nine reports in all, so a skipped entry is reported on
  // its first sighting only.
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(reader.read(dir / "Clientip.dat"), (Lines{"10.1.1.1", "10.1.1.4"}));
  }
  ASSERT_EQ(reports.size(), 9u) << ::testing::PrintToString(reports);
  EXPECT_NE(reports[0].find("\"../outside\", which is skipped"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find((dir / "Clientip.dat").string()), std::string::npos) << reports[0];
  // Report 6 belongs to the tab line, and the tab appears escaped as \x09.
  EXPECT_NE(reports[6].find("\"10.1\\x09.1.2\""), std::string::npos) << "controls shown, not written: " << reports[6];
}

// Skip state is kept per list file, so "../outside" being skipped in other.dat must not hide its
// end in Clientip.dat.
TEST(ClientList, AnEntryNoLongerSkippedIsReportedOnceAsEnded) {
  testing::TempDir dir;
  std::vector<std::string> reports;
  ClientListReader reader([&](const std::string& message) { reports.push_back(message); });
  std::ofstream(dir / "Clientip.dat", std::ios::binary) << "../outside\r\n10.1.1.1\r\na/b\r\n";
  std::ofstream(dir / "other.dat", std::ios::binary) << "../outside\r\n";
  reader.read(dir / "Clientip.dat");
  reader.read(dir / "other.dat");
  // The three reports are "../outside" and "a/b" from Clientip.dat, then "../outside" again from
  // other.dat, because each file is tracked on its own.
  ASSERT_EQ(reports.size(), 3u) << ::testing::PrintToString(reports);

  std::ofstream(dir / "Clientip.dat", std::ios::binary | std::ios::trunc) << "10.1.1.1\r\na/b\r\n";
  // Three reads after "../outside" leaves give exactly one ended report. "a/b" is still present,
  // so it is not reported again.
  for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(reader.read(dir / "Clientip.dat"), (Lines{"10.1.1.1"}));
  ASSERT_EQ(reports.size(), 4u) << "the other list still holds its entry: " << ::testing::PrintToString(reports);
  EXPECT_EQ(reports[3], "the client list " + (dir / "Clientip.dat").string() + " no longer holds the entry \"../outside\"");

  // Once ended, an entry counts as new: writing it back reports it skipped again, while "a/b", now
  // gone, is reported as ended.
  std::ofstream(dir / "Clientip.dat", std::ios::binary | std::ios::trunc) << "../outside\r\n";
  reader.read(dir / "Clientip.dat");
  ASSERT_EQ(reports.size(), 6u) << ::testing::PrintToString(reports);
  EXPECT_NE(reports[4].find("\"../outside\", which is skipped"), std::string::npos) << "skipped again: " << reports[4];
  EXPECT_NE(reports[5].find("no longer holds the entry \"a/b\""), std::string::npos) << reports[5];
}

TEST(ClientList, AMissingFileIsAnErrorNamingIt) {
  testing::TempDir dir;
  try {
    // The lowercase name is never created, so the read fails, and the runtime_error text must
    // contain the file name.
    readClientList(dir / "clientip.dat");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("clientip.dat"), std::string::npos) << error.what();
  }
}

TEST(ClientList, TheFileIsFoundWhateverTheLetterCaseOfItsName) {
  testing::TempDir dir;
  // With no file present, clientListFile falls back to this spelling.
  EXPECT_EQ(clientListFile(dir.path()), dir / "Clientip.dat") << "the name the configuration tool writes";
  // Each spelling is created alone and removed afterwards, and clientListFile must return the name
  // as it exists on disk.
  for (const char* name : {"clientip.dat", "Clientip.dat", "CLIENTIP.DAT"}) {
    std::ofstream(dir / name) << "10.1.1.1\r\n";
    EXPECT_EQ(clientListFile(dir.path()), dir / name);
    std::filesystem::remove(dir / name);
  }
}

}  // namespace
}  // namespace qv
