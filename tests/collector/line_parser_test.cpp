/*
 * Tests the firewall-line parser: ExtractField's cut of one value after a marker, and
 * BuildRowStatements turning one line into zero, one or two Insert statements for a given hour and
 * minute. These statements are compared character for character. Table-driven suites pin the edge
 * cases: verdict words, ICMP, port swapping, direction and length defaults, trimming, and which
 * MARK values keep a line. The last fixture runs the statements on a fresh minute file. It shows
 * which rows the database takes, which it rejects, and that a rejected row leaves its line's other
 * row intact when that row runs alone.
 */
#include "line_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "address_text.h"
#include "db/db_error.h"
#include "db/query.h"
#include "log_files.h"
#include "support/row_statements.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using Statements = std::vector<std::string>;

// One ExtractField case: expected is what follows the first marker up to the next space or the end
// of the text, untrimmed.
struct ExtractCase {
  const char* text;
  const char* marker;
  const char* expected;
};

// Names each case in gtest's output by marker and text, so a failing parameter is readable.
void PrintTo(const ExtractCase& c, std::ostream* out) { *out << c.marker << " in \"" << c.text << "\""; }

class ExtractFieldTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractFieldTest, CutsTheValueAfterTheFirstMarker) {
  EXPECT_EQ(ExtractField(GetParam().text, GetParam().marker, ' '), GetParam().expected);
}

// The R_LEN case shows the marker is found as a plain substring, so LEN= matches inside R_LEN= and
// yields 5; the tab case shows nothing is trimmed, and a space right after the marker gives an
// empty value.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractFieldTest,
                         ::testing::Values(ExtractCase{"a SRC=1.2.3.4 b", "SRC=", "1.2.3.4"},
                                           ExtractCase{"a b", "SRC=", ""},
                                           ExtractCase{"SRC= 1.2.3.4", "SRC=", ""},
                                           ExtractCase{"x SRC=1.2.3.4", "SRC=", "1.2.3.4"},
                                           ExtractCase{"SRC=1 SRC=2 ", "SRC=", "1"},
                                           ExtractCase{"R_LEN=5 LEN=6 ", "LEN=", "5"},
                                           ExtractCase{"SRC=\t1\r ", "SRC=", "\t1\r"},
                                           ExtractCase{"SRC=", "SRC=", ""}));

TEST(BuildRowStatements, OneRowExampleComesOutCharacterForCharacter) {
  const char* line =
      "kernel: ACCEPT IN=eth0 SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in WAN=2 "
      "LEN=60 ";
  // The values run hour, minute, verdict, SRC, DST, PROTO, SPT, DPT, DIR, WAN, LEN, then a
  // constant 1; every value but the length is quoted.
  EXPECT_EQ(BuildRowStatements(line, "14", "05"),
            Statements{"Insert into logdbtbl Values('14','05','ACCEPT','192.168.1.10','10.0.0.1','TCP','520','80','in','2',60, 1)"});
}

TEST(BuildRowStatements, TwoRowExampleComesOutCharacterForCharacter) {
  const char* line = "DROP SRC=10.0.0.5 DST=192.168.1.20 PROTO=UDP SPT=53 DPT=999 MARK=0x200000000 R_LEN=120 S_LEN=80 ";
  // With no DIR but both R_LEN and S_LEN, the line splits into an in row with R_LEN and an out row
  // with S_LEN; this MARK also swaps the ports, so SPT=53 DPT=999 comes out as '999','53'.
  EXPECT_EQ(BuildRowStatements(line, "14", "05"),
            (Statements{"Insert into logdbtbl Values('14','05','DROP','10.0.0.5','192.168.1.20','UDP','999','53','in','1',120, 1)",
                        "Insert into logdbtbl Values('14','05','DROP','10.0.0.5','192.168.1.20','UDP','999','53','out','1',80, 1)"}));
}

struct LineCase {
  const char* name;
  const char* line;
  Statements expected;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class BuildRowStatementsCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(BuildRowStatementsCases, GivesTheRowsOfTheLine) {
  EXPECT_EQ(BuildRowStatements(GetParam().line, "14", "59"), GetParam().expected);
}

// Every expected row starts with hour 14 and minute 59, the values the parameterised test passes;
// row() closes it with the trailing 1.
const char* const kHead = "Insert into logdbtbl Values('14','59',";

std::string row(const std::string& values) { return kHead + values + ", 1)"; }

// ACCEPT with DROP keeps both words, giving the thirteen values the database rejects later;
// REDIRECT forces one row with an empty direction even with both lengths; ICMP puts TYPE in both
// port fields; a missing WAN becomes '1' and missing lengths 0; trimming strips tab and \x01 but
// keeps \x7f; verdicts are case-sensitive and REJECT gives no row.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, BuildRowStatementsCases,
    ::testing::Values(
        LineCase{"PassIsStoredAsAccept", "PASS SRC=a DST=b PROTO=TCP SPT=1 DPT=2 MARK=5 DIR=in LEN=7 ",
                 {row("'ACCEPT','a','b','TCP','1','2','in','1',7")}},
        LineCase{"BothVerdictsGiveThirteenValues", "ACCEPT DROP SRC=a DST=b PROTO=TCP SPT=1 DPT=2 MARK=5 DIR=in LEN=7 ",
                 {row("'ACCEPT','DROP','a','b','TCP','1','2','in','1',7")}},
        LineCase{"IcmpStoresTheTypeInBothPortFields", "ACCEPT SRC=a DST=b PROTO=ICMP TYPE=8 SPT=1 DPT=2 MARK=2 DIR=out ",
                 {row("'ACCEPT','a','b','ICMP','8','8','out','1',0")}},
        LineCase{"IcmpAtTheEndOfTheLine", "ACCEPT MARK=5 TYPE=0 DIR=in PROTO=ICMP",
                 {row("'ACCEPT','','','ICMP','0','0','in','1',0")}},
        LineCase{"RuleClassThreeSwapsThePorts", "ACCEPT SRC=a DST=b PROTO=TCP SPT=1 DPT=2 MARK=3 DIR=in ",
                 {row("'ACCEPT','a','b','TCP','2','1','in','1',0")}},
        LineCase{"RedirectTakesTheOneRowPathWithEmptyDirection",
                 "ACCEPT REDIRECT SRC=a DST=b PROTO=TCP SPT=1 DPT=2 MARK=1 R_LEN=9 S_LEN=8 ",
                 {row("'ACCEPT','a','b','TCP','1','2','','1',9")}},
        LineCase{"NoWanMeansLinkOneAndNoLengthsMeanZero", "DROP SRC=a DST=b PROTO=UDP SPT=1 DPT=2 MARK=1 ",
                 {row("'DROP','a','b','UDP','1','2','in','1',0"), row("'DROP','a','b','UDP','1','2','out','1',0")}},
        LineCase{"ValuesAreTrimmed", "DROP SRC=\ta\t DST=b PROTO=UDP SPT=1 DPT=2 MARK=1\x01 WAN=\x7f ",
                 {row("'DROP','a','b','UDP','1','2','in','\x7f',0"), row("'DROP','a','b','UDP','1','2','out','\x7f',0")}},
        LineCase{"NoVerdictWord", "REJECT SRC=a DST=b PROTO=UDP MARK=1 ", {}},
        LineCase{"VerdictsAreCaseSensitive", "accept SRC=a MARK=1 ", {}},
        LineCase{"NotAFirewallLine", "<13>Dec 13 hello world", {}},
        LineCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MarkCase {
  const char* mark;
  bool stored;
};

void PrintTo(const MarkCase& c, std::ostream* out) { *out << "\"" << c.mark << "\""; }

class RuleClass : public ::testing::TestWithParam<MarkCase> {};

// Only the MARK part varies; the rest makes a line that otherwise yields exactly one row, so a
// size of 1 or 0 reads as stored or not.
TEST_P(RuleClass, DecidesWhetherTheLineIsStored) {
  const std::string line = std::string("ACCEPT SRC=a DIR=in ") + GetParam().mark;
  EXPECT_EQ(BuildRowStatements(line, "00", "00").size(), GetParam().stored ? 1u : 0u);
}

// The table fixes which MARK values keep a line, written with and without 0x; an empty value and a
// missing MARK both drop it.
INSTANTIATE_TEST_SUITE_P(MarkValues, RuleClass,
                         ::testing::Values(MarkCase{"MARK=0x100000000 ", true}, MarkCase{"MARK=100000000 ", true},
                                           MarkCase{"MARK=0x10000000 ", false}, MarkCase{"MARK=5 ", true},
                                           MarkCase{"MARK=0x20 ", false}, MarkCase{"", false},
                                           MarkCase{"MARK= ", false}, MarkCase{"MARK=4 ", false},
                                           MarkCase{"MARK=6 ", false}, MarkCase{"MARK=9 ", false},
                                           MarkCase{"MARK=0x300000000 ", true}, MarkCase{"MARK=0x500000000", true}));

// The statements run against a real minute file, as the collector runs them.
class RowsInAMinuteFile : public ::testing::Test {
 protected:
  void SetUp() override { CreateLogDatabase(dir_ / "200406301459.ldt", LogFileKind::Minute, connection_); }

  // Runs the statements in order until the first one the database rejects.
  int runUntilRejected(const Statements& statements) {
    int executed = 0;
    for (const auto& statement : statements) {
      try {
        connection_.execute(statement);
      } catch (const DbError&) {
        // Stopping here leaves the line's later statements unrun, so a count of 0 for a two-row
        // line says nothing about its second row.
        break;
      }
      ++executed;
    }
    return executed;
  }

  // Reads the field of every row as text, ordered by dir so that in rows come before out rows.
  std::vector<std::string> stored(const std::string& field) {
    DbQuery query(connection_);
    query.addSqlLine("Select * from logdbtbl order by dir");
    query.open();
    std::vector<std::string> values;
    for (; !query.eof(); query.next()) values.push_back(query.fieldAsText(field));
    return values;
  }

  testing::TempDir dir_;
  DbConnection connection_;
};

TEST_F(RowsInAMinuteFile, AQuoteInAValueIsStoredWithTheValue) {
  const auto statements =
      BuildRowStatements("ACCEPT SRC=a');-- DST=b PROTO=T'P MARK=1 DIR=in WAN=' LEN=5 ", "14", "59");
  ASSERT_EQ(runUntilRejected(statements), 1);
  // The stored source comes back space-padded to kAddressTextWidth and the protocol to five
  // characters, so the expectations pad too; 6 is the length of a');--.
  EXPECT_EQ(stored("srcip"), std::vector<std::string>{"a');--" + std::string(kAddressTextWidth - 6, ' ')});
  EXPECT_EQ(stored("proto"), std::vector<std::string>{"T'P  "});
  EXPECT_EQ(stored("wan"), std::vector<std::string>{"'"});
}

TEST_F(RowsInAMinuteFile, ALengthThatIsNotANumberLosesOnlyItsRow) {
  runUntilRejected(BuildRowStatements("ACCEPT SRC=x MARK=1 R_LEN=7 S_LEN=8 ", "14", "59"));
  // The R_LEN value ends at the next space, so it is 1,2),('x and not a number, while S_LEN=3 is
  // sound.
  const auto bad = BuildRowStatements("ACCEPT SRC=a MARK=1 R_LEN=1,2),('x S_LEN=3 ", "14", "59");
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(runUntilRejected(bad), 0);
  EXPECT_EQ(runUntilRejected({bad[1]}), 1) << "the out row on its own is sound";
  // 7 and 8 come from the first line and 3 from the out row run alone; the rejected in row left
  // nothing.
  EXPECT_EQ(stored("mlen"), (std::vector<std::string>{"7", "8", "3"}));
}

TEST_F(RowsInAMinuteFile, RowsTheDatabaseRejects) {
  const char* rejected[] = {
      "ACCEPT DROP SRC=a MARK=1 DIR=in ",                       // thirteen values
      "ACCEPT SRC=12345678901234567 MARK=1 DIR=in ",            // source longer than 16
      "ACCEPT SRC=a MARK=1 DIR=in WAN=12 ",                     // two-character link
      "ACCEPT SRC=a MARK=1 DIR=in LEN=0x10 ",                   // length not a number
  };
  for (const char* line : rejected) {
    SCOPED_TRACE(line);
    EXPECT_EQ(runUntilRejected(BuildRowStatements(line, "14", "59")), 0);
  }
  // The same shape of line with a five-character direction is stored, so each rejection above
  // comes from the value noted beside it.
  EXPECT_EQ(runUntilRejected(BuildRowStatements("ACCEPT SRC=a MARK=1 DIR=inout ", "14", "59")), 1)
      << "a five-character direction fits a minute file";
  // Only that one row is there, so none of the rejected lines left a row behind.
  EXPECT_EQ(stored("srcip").size(), 1u);
}

}  // namespace
}  // namespace qv
