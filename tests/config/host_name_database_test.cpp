// The host-name databases that logconfig makes and fills, read the way the
// report server's user reads them: a reader that may not write the file
// leaves nothing beside it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config_store.h"
#include "db/connection.h"
#include "db/query.h"
#include "hosts_import.h"
#include "support/narrow_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace qv {
namespace {

class HostNameDatabaseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service user may create files in the client directories (the log
    // root's default ACL), but not write a database that root made.
    chmod(dir_.path().c_str(), 0755);
    std::filesystem::create_directories(client_);
    chmod((dir_ / "log").c_str(), 0777);
  }

  // Looks up a name as the user nobody; whether it found the one row.
  bool readsAsNobody() const {
    return testing::runAsNobody([this] {
             DbConnection connection(database_);
             DbQuery query(connection);
             query.addSqlLine("Select dhostname from dnsdbtbl where srcip = '192.168.1.5'");
             query.open();
             return query.recordCount() == 1 ? 0 : 1;
           }) == 0;
  }
  std::vector<std::string> filesBesideTheDatabase() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(client_)) {
      if (entry.path() != database_) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDir dir_;
  std::filesystem::path client_ = dir_ / "log" / "10.1.1.1";
  std::filesystem::path database_ = client_ / "dnsname.xxx";
};

TEST_F(HostNameDatabaseFiles, AReaderThatMayNotWriteItLeavesNoSideFiles) {
  provisionClientDirectory((dir_ / "log").string(), "10.1.1.1");
  chmod(client_.c_str(), 0777);
  importHostNames(database_, {{"192.168.1.5", "alice-pc"}});
  EXPECT_TRUE(readsAsNobody());
  EXPECT_EQ(filesBesideTheDatabase(), std::vector<std::string>{});
}

TEST_F(HostNameDatabaseFiles, AnImportSwitchesADatabaseMadeWithAWriteAheadLog) {
  createDatabaseFile(database_, JournalMode::WriteAhead);
  DbConnection(database_).execute(kCreateHostNameTable);
  chmod(client_.c_str(), 0777);
  importHostNames(database_, {{"192.168.1.5", "alice-pc"}});
  EXPECT_TRUE(readsAsNobody());
  EXPECT_EQ(filesBesideTheDatabase(), std::vector<std::string>{});
}

// A database made before IPv6 addresses were kept takes them at the next
// import and keeps its names.
TEST_F(HostNameDatabaseFiles, AnImportWidensADatabaseMadeBeforeIpv6) {
  createDatabaseFile(database_, JournalMode::Rollback);
  DbConnection(database_).execute(testing::kNarrowHostNameTable);
  importHostNames(database_, {{"192.168.1.5", "alice-pc"}});
  const std::string widest = "2a00:1450:4001:c80b:1234:5678:9abc:200e";
  chmod(client_.c_str(), 0777);
  importHostNames(database_, {{widest, "alice-v6"}});

  EXPECT_TRUE(readsAsNobody()) << "the earlier name is still there";
  DbConnection connection(database_);
  DbQuery query(connection);
  query.addSqlLine("Select dhostname from dnsdbtbl where srcip = :srcip");
  query.setParameter("srcip", widest + "  ");
  query.open();
  EXPECT_EQ(query.recordCount(), 1) << "found as a report row's padded address finds it";
  EXPECT_EQ(filesBesideTheDatabase(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv
