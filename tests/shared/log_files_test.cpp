#include "log_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/db_error.h"
#include "db/query.h"
#include "log_root.h"
#include "native_path.h"
#include "support/narrow_files.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

struct PathCase {
  const char* logpath;
  const char* normalised;
  const char* native;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << "\"" << c.logpath << "\""; }

class LogRootPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(LogRootPath, NormalisesAndMapsToTheSameDirectory) {
  const std::string normalised = NormaliseDrivePath(GetParam().logpath);
  EXPECT_EQ(normalised, GetParam().normalised);
  EXPECT_EQ(toNativePath(normalised), GetParam().native);
}

INSTANTIATE_TEST_SUITE_P(
    ServicesLogRoot, LogRootPath,
    ::testing::Values(PathCase{"D:\\syslog", "D:\\\\syslog", "/syslog"},
                      PathCase{"D:syslog", "D:\\syslog", "/syslog"},
                      PathCase{"D:", "D:\\", "/"},
                      PathCase{"syslog", "\\syslog", "/syslog"},
                      PathCase{"", "\\", "/"},
                      PathCase{"/var/lib/varizevazave/log", "\\/var/lib/varizevazave/log", "/var/lib/varizevazave/log"},
                      // Only the first colon counts.
                      PathCase{"C:\\a:b", "C:\\\\a:b", "/a:b"}));

TEST(NativePath, TurnsPathTextsIntoNativePaths) {
  EXPECT_EQ(toNativePath("D:\\\\syslog\\10.1.1.1\\200406301405.ldt"), "/syslog/10.1.1.1/200406301405.ldt");
  EXPECT_EQ(toNativePath("D:syslog\\10.1.1.1"), "/syslog/10.1.1.1");
  EXPECT_EQ(toNativePath("log\\\\10.1.1.1\\"), "log/10.1.1.1/");
  EXPECT_EQ(toNativePath("/opt/x//y/"), "/opt/x/y/");
  EXPECT_EQ(toNativePath("1:x"), "1:x");
}

TEST(LogFileNames, AreStampedWithLocalDateAndMinute) {
  const LocalDateTime moment{2004, 6, 30, 14, 5, 59};
  EXPECT_EQ(minuteFileName(moment), "200406301405.ldt");
  EXPECT_EQ(dayFileName(moment), "20040630.xxx");
  EXPECT_EQ(minuteFileName({2026, 1, 2, 0, 0, 0}), "202601020000.ldt");
  EXPECT_EQ(twoDigits(7), "07");
}

TEST(LogFileStatements, AreTheExactTexts) {
  EXPECT_EQ(createLogTableStatement(LogFileKind::Minute),
            "Create TABLE logdbtbl (rech char(2), recm char(2),handle char(6), "
            "srcip char(39) check(storable_address(srcip)) , dstip char(39) check(storable_address(dstip)) , "
            "proto char(5), spt char(5),dpt char(5), dir char(5), wan char(1) , mlen integer, mtimes integer) ");
  EXPECT_EQ(createLogTableStatement(LogFileKind::Day),
            "Create TABLE logdbtbl (rech char(2), recm char(2),handle char(6), srcip char(39) , dstip char(39) , "
            "proto char(5), spt char(5),dpt char(5), dir char(3), wan char(1) , mlen integer, mtimes integer) ");
  EXPECT_EQ(createLogIndexStatement(),
            "CREATE INDEX logdbtblINDEX1 ON logdbtbl (rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan) ");
}

class CreateLogDatabaseTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  DbConnection connection_;
};

TEST_F(CreateLogDatabaseTest, DirectionWidthIsFiveInMinuteFilesAndThreeInDayFiles) {
  const std::string inout = "Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','inout','1',60, 1)";
  const std::string in = "Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','in','1',60, 1)";

  CreateLogDatabase(dir_ / "200406301405.ldt", LogFileKind::Minute, connection_);
  EXPECT_EQ(connection_.file(), dir_ / "200406301405.ldt");
  EXPECT_EQ(connection_.execute(inout), 1);

  CreateLogDatabase(dir_ / "20040630.xxx", LogFileKind::Day, connection_);
  EXPECT_THROW(connection_.execute(inout), DbError);
  EXPECT_EQ(connection_.execute(in), 1);
}

TEST_F(CreateLogDatabaseTest, GivesTheIndexOverTheTenTextColumns) {
  CreateLogDatabase(dir_ / "20040630.xxx", LogFileKind::Day, connection_);
  DbQuery query(connection_);
  query.addSqlLine("Select name from pragma_index_info('logdbtblINDEX1') order by seqno");
  query.open();
  std::string columns;
  for (; !query.eof(); query.next()) columns += query.fieldAsText("name") + " ";
  EXPECT_EQ(columns, "rech recm handle srcip dstip proto spt dpt dir wan ");
}

TEST_F(CreateLogDatabaseTest, LeavesOnlyTheFileBehind) {
  for (const CreationSync sync : {CreationSync::WaitForDisk, CreationSync::LeaveToKernel}) {
    const std::string name = sync == CreationSync::WaitForDisk ? "200406301405.ldt" : "200406301406.ldt";
    CreateLogDatabase(dir_ / name, LogFileKind::Minute, connection_, LogIndexTiming::AtCreation, sync);
    connection_.execute("Insert into logdbtbl Values('14','05','DROP','a','b','UDP','1','2','in','1',5, 1)");
    connection_.close();
  }
  EXPECT_EQ(dir_.entries(), (std::set<std::string>{"200406301405.ldt", "200406301406.ldt"}));
}

// A process that has ended: its number names no running process for a while.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(LeftOverCreations, OnlyThoseOfEndedProcessesAreRemoved) {
  testing::TempDir dir;
  const std::string ended = std::to_string(endedProcess()), running = std::to_string(getppid());
  const std::vector<std::string> removed = {
      ".200406301405.ldt.new-" + ended + "-0",         ".200406301405.ldt.new-" + ended + "-0-journal",
      ".200406301405.ldt.new-" + ended + "-0-wal",     ".200406301405.ldt.new-" + ended + "-0-shm",
      ".200406301406.ldt.new-" + ended + "-17",
  };
  const std::set<std::string> kept = {
      ".200406301407.ldt.new-" + running + "-3",  // its creator is still at work
      ".20040630.xxx.new-" + ended + "-0",        // a day file's, not a minute file's
      "200406301405.ldt", "200406301405.ldt-wal", ".200406301405.ldt.new-x-0", ".ldt.new-" + ended, ".hidden",
  };
  for (const auto& name : removed) std::ofstream(dir / name) << "x";
  for (const auto& name : kept) std::ofstream(dir / name) << "x";
  EXPECT_EQ(removeLeftOverCreations(dir.path(), LogFileKind::Minute), static_cast<int>(removed.size()));
  EXPECT_EQ(dir.entries(), kept);
  EXPECT_EQ(removeLeftOverCreations(dir.path() / "missing", LogFileKind::Minute), 0);
}

TEST_F(CreateLogDatabaseTest, AnExistingFileIsOpenedNotReplaced) {
  const auto file = dir_ / "200406301405.ldt";
  CreateLogDatabase(file, LogFileKind::Minute, connection_);
  connection_.execute("Insert into logdbtbl Values('14','05','DROP','a','b','UDP','1','2','in','1',5, 1)");
  DbConnection second;
  CreateLogDatabase(file, LogFileKind::Minute, second);
  DbQuery query(second);
  query.addSqlLine("Select count(*) as c from logdbtbl");
  query.open();
  EXPECT_EQ(query.fieldAsInteger("c"), 1);
}

// The schema of a file as the engine keeps it: table and index, with their statements.
std::string schemaOf(DbConnection& connection) {
  DbQuery query(connection);
  query.addSqlLine("Select type || ' ' || name || ': ' || sql as line from sqlite_master order by type, name");
  query.open();
  std::string schema;
  for (; !query.eof(); query.next()) schema += query.fieldAsText("line") + "\n";
  return schema;
}

TEST_F(CreateLogDatabaseTest, AFileIndexedWhenFilledEndsWithTheSameSchemaAndItsRows) {
  const std::string row = "Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','in','1',60, 1)";
  DbConnection atCreation;
  CreateLogDatabase(dir_ / "200406301404.ldt", LogFileKind::Minute, atCreation);

  CreateLogDatabase(dir_ / "200406301405.ldt", LogFileKind::Minute, connection_, LogIndexTiming::WhenFilled);
  EXPECT_EQ(schemaOf(connection_).find("logdbtblINDEX1"), std::string::npos) << "no index while the file fills";
  for (int i = 0; i < 3; ++i) connection_.execute(row);

  AddLogIndex(connection_);
  EXPECT_EQ(schemaOf(connection_), schemaOf(atCreation));
  AddLogIndex(connection_);
  AddLogIndex(atCreation);
  EXPECT_EQ(schemaOf(connection_), schemaOf(atCreation)) << "a file that has its index keeps it as it is";
  DbQuery query(connection_);
  query.addSqlLine("Select count(*) as c from logdbtbl indexed by logdbtblINDEX1 where rech = '14'");
  query.open();
  EXPECT_EQ(query.fieldAsInteger("c"), 3);
}

TEST_F(CreateLogDatabaseTest, AFileLeftToTheKernelIsTheSameDatabaseAsOneWaitedFor) {
  const std::string inout = "Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','inout','1',60, 1)";
  for (const LogFileKind kind : {LogFileKind::Minute, LogFileKind::Day}) {
    for (const LogIndexTiming index : {LogIndexTiming::AtCreation, LogIndexTiming::WhenFilled}) {
      SCOPED_TRACE(std::to_string(kind == LogFileKind::Minute) + std::to_string(index == LogIndexTiming::AtCreation));
      DbConnection waited, left;
      CreateLogDatabase(dir_ / "waited", kind, waited, index, CreationSync::WaitForDisk);
      CreateLogDatabase(dir_ / "left", kind, left, index, CreationSync::LeaveToKernel);
      EXPECT_EQ(schemaOf(left), schemaOf(waited));
      for (DbConnection* connection : {&waited, &left}) {
        DbQuery mode(*connection);
        mode.addSqlLine("Select journal_mode || ' ' || (Select integrity_check from pragma_integrity_check) || ' ' || "
                        "(Select page_size from pragma_page_size) as v from pragma_journal_mode");
        mode.open();
        EXPECT_EQ(mode.fieldAsText("v"), "wal ok 4096");
        mode.close();
        // The width checks of the columns come along.
        if (kind == LogFileKind::Day) {
          EXPECT_THROW(connection->execute(inout), DbError);
        } else {
          EXPECT_EQ(connection->execute(inout), 1);
        }
        EXPECT_THROW(connection->execute("Insert into logdbtbl Values('14','05','ACCEPT',"
                                         "'2a00:1450:4001:c80b:1234:5678:9abc:200e0','2','TCP','1','2','in','1',60, 1)"),
                     DbError);
      }
      waited.close();
      left.close();
      deleteDatabaseFile(dir_ / "waited");
      deleteDatabaseFile(dir_ / "left");
    }
  }
}

TEST_F(CreateLogDatabaseTest, AddressColumnsTakeEveryAddressTextAndAMinuteFileOnlyTheirOneTexts) {
  const auto row = [](const std::string& srcip) {
    return "Insert into logdbtbl Values('14','05','ACCEPT','" + srcip + "','::1','TCP','1','2','in','1',60, 1)";
  };
  const std::string widest = "2a00:1450:4001:c80b:1234:5678:9abc:200e";
  CreateLogDatabase(dir_ / "200406301405.ldt", LogFileKind::Minute, connection_);
  EXPECT_EQ(connection_.execute(row(widest)), 1);
  EXPECT_EQ(connection_.execute(row("192.168.100.200")), 1);
  EXPECT_THROW(connection_.execute(row("2A00:1450::200E")), DbError) << "not its one text";
  EXPECT_THROW(connection_.execute(row("12345678901234567")), DbError) << "as wide as ever for other texts";

  CreateLogDatabase(dir_ / "20040630.xxx", LogFileKind::Day, connection_);
  EXPECT_EQ(connection_.execute(row(widest)), 1);
  EXPECT_THROW(connection_.execute(row(widest + "0")), DbError);
}

// The day that spans the upgrade: a day file made with the narrow address
// columns, read by a report while the merger widens it.
TEST_F(CreateLogDatabaseTest, ADayFileMadeBeforeIpv6IsWidenedInPlaceWithItsRows) {
  const auto row = [](const std::string& srcip, int mlen) {
    return "Insert into logdbtbl Values('14','05','ACCEPT','" + srcip + "','10.0.0.1','TCP','1','2','in','1'," +
           std::to_string(mlen) + ", 1)";
  };
  const std::string widest = "2a00:1450:4001:c80b:1234:5678:9abc:200e";
  const auto file = dir_ / "20040630.xxx";
  testing::createNarrowLogFile(file, LogFileKind::Day, connection_);
  for (int i = 0; i < 2000; ++i) connection_.execute(row("192.168.1." + std::to_string(i % 250), i));
  EXPECT_THROW(connection_.execute(row(widest, 1)), DbError);
  const auto pages = [](DbConnection& connection) {
    DbQuery query(connection);
    query.addSqlLine("Select page_count * page_size as n from pragma_page_count(), pragma_page_size()");
    query.open();
    return query.fieldAsInteger("n");
  };
  const std::int64_t sizeBefore = pages(connection_);
  DbConnection report(file);
  DbQuery sum(report);
  sum.addSqlLine("Select sum(mlen) as total, count(*) as n from logdbtbl");
  sum.open();
  EXPECT_EQ(sum.fieldAsInteger("n"), 2000);

  EXPECT_TRUE(WidenDayFileAddressColumns(connection_));
  EXPECT_EQ(pages(connection_), sizeBefore) << "no row was copied";
  EXPECT_EQ(connection_.execute(row(widest, 1000000)), 1);
  EXPECT_THROW(connection_.execute(row(widest + "0", 1)), DbError);
  EXPECT_FALSE(WidenDayFileAddressColumns(connection_)) << "widened once";

  sum.close();
  sum.open();
  EXPECT_EQ(sum.fieldAsInteger("n"), 2001) << "a reader opened before sees the new row";
  EXPECT_EQ(sum.fieldAsInteger("total"), 1999 * 2000 / 2 + 1000000);
  DbQuery check(report);
  check.addSqlLine("Select integrity_check as result from pragma_integrity_check()");
  check.open();
  EXPECT_EQ(check.fieldAsText("result"), "ok");

  DbConnection created;
  CreateLogDatabase(dir_ / "20040701.xxx", LogFileKind::Day, created);
  EXPECT_EQ(schemaOf(connection_), schemaOf(created)) << "the same table and index as a day file made wide";
}

TEST_F(CreateLogDatabaseTest, OnlyTheTrafficTableOfADayFileIsWidened) {
  testing::createNarrowLogFile(dir_ / "a.xxx", LogFileKind::Minute, connection_);
  EXPECT_THROW(WidenDayFileAddressColumns(connection_), DbError) << "a minute file's dir is wider than a day file's";
  DbConnection other(dir_ / "a.xxx");
  EXPECT_NE(schemaOf(other).find("srcip char(16)"), std::string::npos) << "left as it was";

  createDatabaseFile(dir_ / "b.xxx");
  DbConnection empty(dir_ / "b.xxx");
  EXPECT_FALSE(WidenDayFileAddressColumns(empty)) << "no table to widen: its merges fail as they would have";
}

TEST_F(CreateLogDatabaseTest, FailsInAMissingDirectoryAndLeavesTheConnectionClosed) {
  CreateLogDatabase(dir_ / "a.ldt", LogFileKind::Minute, connection_);
  EXPECT_THROW(CreateLogDatabase(dir_ / "missing" / "b.ldt", LogFileKind::Minute, connection_), DbError);
  EXPECT_FALSE(connection_.isOpen());
}

}  // namespace
}  // namespace qv
