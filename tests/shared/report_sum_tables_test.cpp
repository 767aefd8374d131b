// The key of a row in a sum table: one text that sorts as the table's primary
// key does and binds back to the same texts, whatever bytes they hold.
#include "report_sum_tables.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/statement.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace std::string_literals;

// Ten texts give 10 × 10 = 100 (wan, rech) pairs, each upserted once; the list holds the empty
// text, prefixes of one another, embedded NULs and control bytes, so a key that split or ordered
// them wrongly would show up in the comparison at the end.
TEST(SumKeys, SortAsTheTableAndBindBackToTheSameTexts) {
  // The assert below checks the name, so a change in the order of sumTables() fails here and not
  // in confusing key comparisons.
  const SumTable& sumwan = sumTables().front();  // dir, wan, rech
  ASSERT_EQ(std::string(sumwan.name), "sumwan");
  // The s suffix keeps the NUL inside "a\0b" and "a\0"; a plain literal would end at the NUL and
  // give "a" twice.
  const std::vector<std::string> texts = {"", "a", "a\x01", "a\x01\x02", "a\0b"s, "a\0"s, "ab", "a b", "b", "\x02"};
  testing::TempDir dir;
  createDatabaseFile(dir / "day.xxx");
  DbConnection day(dir / "day.xxx");
  executeAsWritten(day, createSumTableStatement(sumwan, "sumwan"));
  const PreparedStatement upsert = prepareSingleStatement(day.handle(), upsertSumStatement(sumwan, false));
  std::vector<std::string> keys;
  for (const std::string& wan : texts) {
    for (const std::string& rech : texts) {
      std::string key;
      ASSERT_TRUE(appendSumKey(sumwan, {rech, "ACCEPT", "", "", "", "", "", "in", wan, 1}, key));
      keys.push_back(key);
      // The key's texts are bound from parameter 1 onwards; reset after each step lets the same
      // prepared upsert run for the next pair.
      bindSumKey(upsert.get(), key, 1);
      ASSERT_EQ(sqlite3_step(upsert.get()), SQLITE_DONE) << sqlite3_errmsg(day.handle());
      sqlite3_reset(upsert.get());
    }
  }
  // std::string order is plain byte order, so "a" < "a\0" < "a\0b" < "a\x01"; the rows read back
  // must come out in this order.
  std::sort(keys.begin(), keys.end());

  // No ORDER BY: the rows arrive in the table's own scan order, which is what the final comparison
  // checks.
  const PreparedStatement read = prepareSingleStatement(day.handle(), "Select dir, wan, rech, mlen from sumwan");
  std::vector<std::string> stored;
  while (sqlite3_step(read.get()) == SQLITE_ROW) {
    std::string key;
    const auto text = [&](int column) {
      // Blob and byte count keep embedded NULs that a C string would cut.
      return std::string(reinterpret_cast<const char*>(sqlite3_column_blob(read.get(), column)),
                         static_cast<std::size_t>(sqlite3_column_bytes(read.get(), column)));
    };
    const std::string wan = text(1), rech = text(2);
    // mlen stays 1 only if no two pairs landed on the same row; a merged row would sum to 2.
    EXPECT_EQ(sqlite3_column_int64(read.get(), 3), 1) << "each key once";
    ASSERT_TRUE(appendSumKey(sumwan, {rech, "ACCEPT", "", "", "", "", "", text(0), wan, 1}, key));
    stored.push_back(key);
  }
  EXPECT_EQ(stored, keys) << "the table's own order is the order of the keys";
}

TEST(SumKeys, OnlyAcceptedTrafficInOrOutCounts) {
  std::string key;
  // Only "ACCEPT" with direction "in" or "out" counts: lower-case handle, upper-case direction, an
  // unknown or an empty direction are all refused.
  for (const auto& [handle, dir] : std::vector<std::pair<std::string, std::string>>{
           {"DROP", "in"}, {"accept", "in"}, {"ACCEPT", "IN"}, {"ACCEPT", "xx"}, {"ACCEPT", ""}}) {
    EXPECT_FALSE(appendSumKey(sumTables().front(), {"10", handle, "", "", "", "", "", dir, "1", 1}, key)) << handle;
  }
  // A refused record appends nothing, so after five refusals the key is still empty.
  EXPECT_EQ(key, "");
  EXPECT_TRUE(appendSumKey(sumTables().front(), {"10", "ACCEPT", "", "", "", "", "", "out", "1", 1}, key));
}

}  // namespace
}  // namespace qv
