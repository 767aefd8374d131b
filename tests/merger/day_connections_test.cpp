// The day-file connections kept between merge turns, over real day files.
#include "day_connections.h"

#include <gtest/gtest.h>

#include "log_files.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

class DayConnectionsTest : public ::testing::Test {
 protected:
  // Creates a new day database at the given name under the test's temporary directory and returns
  // its open connection.
  DbConnection dayConnection(const std::string& name) {
    DbConnection connection;
    CreateLogDatabase(dir_ / name, LogFileKind::Day, connection);
    return connection;
  }

  testing::TempDir dir_;
};

TEST_F(DayConnectionsTest, AKeptConnectionIsTakenOnceAndOnlyWhileItsFileIsStillUnderItsName) {
  // The capacity is 8, so no keep in this test is refused for lack of room.
  DayConnections kept(8);
  kept.keep(dayConnection("20040630.xxx"), "20040630");
  std::optional<DbConnection> taken = kept.take(dir_ / "20040630.xxx", "20040630");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->file(), dir_ / "20040630.xxx");
  // A taken connection leaves the set, so two turns can never share it.
  EXPECT_FALSE(kept.take(dir_ / "20040630.xxx", "20040630")) << "a turn has it alone";
  // A take must match both the file and the date; the same date under another file finds nothing.
  EXPECT_FALSE(kept.take(dir_ / "20040701.xxx", "20040630"));

  // Removed, or replaced by another file of the same name, between two turns.
  kept.keep(std::move(*taken), "20040630");
  deleteDatabaseFile(dir_ / "20040630.xxx");
  // The file under the path is no longer the one the connection was opened on, so the take refuses
  // it.
  EXPECT_FALSE(kept.take(dir_ / "20040630.xxx", "20040630"));
  kept.keep(dayConnection("20040630.xxx"), "20040630");
  dayConnection("other.xxx");
  std::filesystem::rename(dir_ / "other.xxx", dir_ / "20040630.xxx");
  EXPECT_FALSE(kept.take(dir_ / "20040630.xxx", "20040630"));
  // Both refused connections were dropped rather than kept for a later take.
  EXPECT_EQ(kept.size(), 0u);
}

TEST_F(DayConnectionsTest, WhenFullANewConnectionIsClosedAndTheKeptOnesStay) {
  // With room for 2, the third keep closes c's new connection, while a's and b's stay.
  DayConnections kept(2);
  for (const char* client : {"a", "b", "c"}) {
    std::filesystem::create_directories(dir_ / client);
    kept.keep(dayConnection(std::string(client) + "/20040630.xxx"), "20040630");
  }
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept.take(dir_ / "a/20040630.xxx", "20040630"));
  EXPECT_TRUE(kept.take(dir_ / "b/20040630.xxx", "20040630"));
  EXPECT_FALSE(kept.take(dir_ / "c/20040630.xxx", "20040630"));
}

TEST_F(DayConnectionsTest, OnlyConnectionsOfTheDateMergedIntoStayAndNoneAfterClosingAll) {
  DayConnections kept(8);
  kept.keep(dayConnection("20040629.xxx"), "20040629");
  kept.keep(dayConnection("20040630.xxx"), "20040630");
  // Keeping a connection for 20040630 closed the one kept for 20040629.
  EXPECT_EQ(kept.size(), 1u) << "the day changed";
  kept.keep(dayConnection("20040629.xxx"), "20040629");
  // Once a later date is kept, a keep for an earlier date is discarded.
  EXPECT_FALSE(kept.take(dir_ / "20040629.xxx", "20040629")) << "a late turn of the day before keeps nothing";
  std::optional<DbConnection> today = kept.take(dir_ / "20040630.xxx", "20040630");
  ASSERT_TRUE(today);
  kept.keep(std::move(*today), "20040630");
  EXPECT_FALSE(kept.take(dir_ / "20040701.xxx", "20040701"));
  // The take for 20040701 found nothing, yet it closed the kept 20040630 connection.
  EXPECT_FALSE(kept.take(dir_ / "20040630.xxx", "20040630")) << "closed by the first turn of the next day";
  today = dayConnection("20040701.xxx");

  // A connection in a transaction is never kept: the next turn would find the file locked.
  today->beginTransaction();
  kept.keep(std::move(*today), "20040701");
  EXPECT_EQ(kept.size(), 0u);

  kept.keep(dayConnection("20040701.xxx"), "20040701");
  kept.closeAll();
  EXPECT_EQ(kept.size(), 0u);
  kept.keep(dayConnection("20040701.xxx"), "20040701");
  // After closeAll every keep is discarded until reopen is called.
  EXPECT_EQ(kept.size(), 0u) << "a stopped service keeps none";
  kept.reopen();
  kept.keep(dayConnection("20040701.xxx"), "20040701");
  EXPECT_EQ(kept.size(), 1u);
}

TEST(DayConnectionsCapacity, LeavesRoomForTheTurnsAndStaysBounded) {
  EXPECT_EQ(DayConnections::capacityFor(100), 0u);
  // 1024 gives 256 and 65536 gives 5000, far below the same share, so a bound caps it; 100 leaves
  // room for none.
  EXPECT_EQ(DayConnections::capacityFor(1024), 256u);
  EXPECT_EQ(DayConnections::capacityFor(65536), 5000u);
}

}  // namespace
}  // namespace qv
