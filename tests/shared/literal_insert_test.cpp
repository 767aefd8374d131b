#include "db/literal_insert.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ParseLiteralInsert, ReadsQuotedTextsAndDecimalNumbers) {
  const auto insert = parseLiteralInsert("Insert into logdbtbl Values('14','it''s',60, 1) ;");
  ASSERT_TRUE(insert.has_value());
  EXPECT_EQ(insert->table, "logdbtbl");
  EXPECT_EQ(insert->values,
            (std::vector<DbValue>{std::string("14"), std::string("it's"), std::int64_t{60}, std::int64_t{1}}));
}

TEST(ParseLiteralInsert, LeavesEverythingElseToTheEngine) {
  const char* others[] = {
      "Insert into t Values('a'); Drop table t",   // a second statement
      "Insert into t Values('a', abc)",            // not a literal
      "Insert into t Values(-5)",                  // an expression
      "Insert into t Values(1.5)",                 // not an integer
      "Insert into t Values(99999999999999999999)",
      "Insert into t (a) Values('a')",             // a column list
      "Insert into t Values('a)",                  // unterminated
      "Insert into t Values()",
      "Insert into t Select * from u",
      "Update t set a = 1",
      "Insert intot Values(1)",
  };
  for (const char* statement : others) EXPECT_FALSE(parseLiteralInsert(statement).has_value()) << statement;
  EXPECT_FALSE(parseLiteralInsert(std::string("Insert into t Values('a\0b')", 27)).has_value());
}

}  // namespace
}  // namespace qv
