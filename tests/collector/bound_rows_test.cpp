// The collector binds a line's values to one prepared insert; the statement
// texts of BuildRowStatements are the reference. For every line of a table of
// hard cases and of the fuzzer's seed corpus both must store exactly the same
// rows: values, types, rejections, and the datagram ended at its first
// rejected row.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/stored_rows.h"
#include "text_file.h"

namespace qv {
namespace {

std::vector<std::string> tableOfLines() {
  using namespace std::string_view_literals;
  return {
      "kernel: ACCEPT IN=eth0 SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in WAN=2 LEN=60 ",
      "DROP SRC=10.0.0.5 DST=192.168.1.20 PROTO=UDP SPT=53 DPT=999 MARK=0x200000000 R_LEN=120 S_LEN=80 ",
      "PASS SRC=a DST=b PROTO=ICMP TYPE=8 MARK=5 DIR=out ",
      "ACCEPT DROP SRC=a MARK=1 DIR=in ",                                  // thirteen values
      "ACCEPT SRC=12345678901234567 MARK=1 DIR=in ",                       // too long for srcip
      "DROP SRC=12345678901234567 MARK=3 R_LEN=1 S_LEN=2 ",                // in row rejected: out row never tried
      "DROP SRC=a MARK=3 R_LEN=1 S_LEN=2x ",                               // out row rejected, in row stays
      "ACCEPT SRC=a MARK=1 DIR=in WAN=12 ",                                // two-character link
      "ACCEPT SRC=a MARK=1 DIR=inout ",                                    // five-character direction fits
      "ACCEPT SRC=a MARK=1 DIR=inouts ",                                   // six does not
      "ACCEPT SRC=a');-- DST=b PROTO=T'P MARK=1 DIR=in WAN=' LEN=5 ",      // quotes stay inside their values
      "ACCEPT SRC=a MARK=1 DIR=in LEN=0x10 ",                              // no number
      "ACCEPT SRC=a MARK=1 DIR=in LEN=0060 ",                              // leading zeros
      "ACCEPT SRC=a MARK=1 DIR=in LEN=9223372036854775807 ",               // the largest integer
      "ACCEPT SRC=a MARK=1 DIR=in LEN=9223372036854775808 ",               // one beyond
      "ACCEPT SRC=a MARK=1 DIR=in LEN=99999999999999999999999999 ",
      "ACCEPT SRC=a MARK=1 R_LEN=1e5 S_LEN=+7 ",                           // texts the integer column reads as numbers
      "ACCEPT SRC=a MARK=1 R_LEN=5.0 S_LEN=5.5 ",
      "ACCEPT SRC=a MARK=1 R_LEN=1e400 S_LEN=-3 ",
      std::string("ACCEPT SRC=a\0b MARK=1 DIR=in "sv),                // a NUL byte inside a value
      std::string("ACCEPT SRC=a MARK=1 R_LEN=1\0 S_LEN=2 "sv),
      "ACCEPT SRC=\xe4\xb8\xad\xff\xfe MARK=1 DIR=in WAN=\x7f ",          // bytes that are no UTF-8
      "ACCEPT SRC=\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4 MARK=1 DIR=in ",  // 16 bytes, 6 characters
      "ACCEPT SRC=\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8 MARK=1 DIR=in ",  // 17 bytes
      "ACCEPT MARK=5 TYPE=0 DIR=in PROTO=ICMP",
      // IPv6 addresses, rewritten into their one text or refused by the minute file.
      "ACCEPT SRC=2001:0DB8::0001 DST=2a00:1450:4001:c80b:1234:5678:9abc:200e PROTO=TCP SPT=1 DPT=2 MARK=1 DIR=out LEN=5 ",
      "DROP SRC=::ffff:10.0.0.1 DST=64:ff9b::192.0.2.33 PROTO=UDP SPT=53 DPT=9 MARK=3 R_LEN=1 S_LEN=2 ",
      "DROP SRC=fe80::1%eth0 DST=::1 MARK=3 R_LEN=1 S_LEN=2 ",           // a zone index: in row rejected
      "ACCEPT SRC=1:2:3:4:5:6:7:8:9 MARK=1 DIR=in ",
      "ACCEPT SRC=2001:db8::1:1:1:1:1 DST=2001:db8:0:0:1:0:0:1 MARK=1 DIR=in ",  // longer than written
      "REJECT SRC=a MARK=1 DIR=in ",
      "",
  };
}

std::vector<std::string> seedCorpus() {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(QV_FUZZ_SEEDS_DIR)) lines.push_back(readWholeFile(entry.path()).value());
  return lines;
}

void expectSameRows(const std::vector<std::string>& lines) {
  DbConnection byStatements = testing::memoryMinuteTable();
  DbConnection byBinding = testing::memoryMinuteTable();
  for (const auto& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    const int statementRows = testing::storeByStatements(byStatements, line);
    EXPECT_EQ(testing::storeByBinding(byBinding, line), statementRows);
    EXPECT_EQ(testing::storedRows(byBinding), testing::storedRows(byStatements));
  }
}

TEST(BoundRows, EqualTheStatementRowsForATableOfLines) { expectSameRows(tableOfLines()); }

TEST(BoundRows, EqualTheStatementRowsForTheSeedCorpus) {
  const auto corpus = seedCorpus();
  ASSERT_GE(corpus.size(), 10u);
  expectSameRows(corpus);
}

TEST(BoundRows, TheTableHoldsStoredAndRejectedRowsOfEveryKind) {
  DbConnection connection = testing::memoryMinuteTable();
  int stored = 0, lines = 0;
  for (const auto& line : tableOfLines()) {
    stored += testing::storeByBinding(connection, line);
    ++lines;
  }
  // Guards the table above against losing its point: some rows are stored,
  // some lines lose rows, and some texts become numbers.
  EXPECT_GT(stored, 10);
  EXPECT_LT(stored, lines + 10);
  EXPECT_NE(testing::storedRows(connection).find("|100000|"), std::string::npos);
}

}  // namespace
}  // namespace qv
