/*
 * Tests the translation of the program's SQL dialect into SQLite form. translateStatement moves a
 * "top N" after Select to a trailing LIMIT N and drops a trailing separator. In Create TABLE it
 * gives each char(n) column COLLATE RTRIM and a text_width check, and each integer column a typeof
 * check. Statements of other kinds pass through unchanged, and fixedTextWidth reads n from a
 * char(n) type.
 */
#include "db/dialect.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct TranslationCase {
  const char* written;
  const char* translated;
};

// Lets gtest name a failing case by its written statement.
void PrintTo(const TranslationCase& c, std::ostream* out) { *out << c.written; }

class TranslateStatement : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(TranslateStatement, KeepsMeaningInSqliteForm) {
  EXPECT_EQ(translateStatement(GetParam().written), GetParam().translated);
}

// The keyword matches in any letter case, and "top" with no count after it is left alone. A column
// with a check of its own keeps only COLLATE RTRIM, while "check" inside a default string does not
// count as one. Float columns and Create INDEX are untouched.
INSTANTIATE_TEST_SUITE_P(
    SystemDialect, TranslateStatement,
    ::testing::Values(
        TranslationCase{"Select top 20 sum(mlen) as sumflow, dstip as dstip from logdbtbl\n Where handle ='ACCEPT' "
                        "and dir='in'\n group by dstip\n order by sum(mlen) desc",
                        "Select sum(mlen) as sumflow, dstip as dstip from logdbtbl\n Where handle ='ACCEPT' and "
                        "dir='in'\n group by dstip\n order by sum(mlen) desc LIMIT 20"},
        TranslationCase{"SELECT TOP 5 a FROM t ;  ", "SELECT a FROM t LIMIT 5"},
        TranslationCase{"select distinct top 3 a from t", "select distinct a from t LIMIT 3"},
        // Not a TOP clause: a column called top, or no count after it.
        TranslationCase{"Select top from t", "Select top from t"},
        TranslationCase{"Select  sum(mlen) as flow, rech from logdbtbl", "Select  sum(mlen) as flow, rech from logdbtbl"},
        TranslationCase{"Insert into logdbtbl Values('14','05')", "Insert into logdbtbl Values('14','05')"},
        TranslationCase{"Create TABLE t (a char(2),b integer, c float) ",
                        "Create TABLE t (a char(2) COLLATE RTRIM CHECK(text_width(\"a\")<=2),"
                        "b integer CHECK(typeof(\"b\") IN ('integer','null')), c float) "},
        TranslationCase{"Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))",
                        "Create TABLE dnsdbtbl (srcip char(16) COLLATE RTRIM CHECK(text_width(\"srcip\")<=16), "
                        "dhostname char(100) COLLATE RTRIM CHECK(text_width(\"dhostname\")<=100))"},
        // A check of the column's own replaces the width check.
        TranslationCase{"Create TABLE t (a char(39) check(f(a)) , b integer check (b > 0), c char(2) default 'check')",
                        "Create TABLE t (a char(39) check(f(a))  COLLATE RTRIM,"
                        " b integer check (b > 0) CHECK(typeof(\"b\") IN ('integer','null')),"
                        " c char(2) default 'check' COLLATE RTRIM CHECK(text_width(\"c\")<=2))"},
        TranslationCase{"CREATE INDEX i ON t (a, b) ", "CREATE INDEX i ON t (a, b) "}));

// Only char with a number inside parentheses counts, with blanks and letter case allowed. varchar,
// integer, empty parentheses and empty text all give 0, meaning no width.
TEST(FixedTextWidth, ReadsCharWidthOnly) {
  EXPECT_EQ(fixedTextWidth("char(5)"), 5u);
  EXPECT_EQ(fixedTextWidth("CHAR ( 16 )"), 16u);
  EXPECT_EQ(fixedTextWidth("integer"), 0u);
  EXPECT_EQ(fixedTextWidth("varchar(5)"), 0u);
  EXPECT_EQ(fixedTextWidth("char()"), 0u);
  EXPECT_EQ(fixedTextWidth(""), 0u);
}

}  // namespace
}  // namespace qv
