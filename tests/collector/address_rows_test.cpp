// What a log line's address becomes in a minute file: its one text, or a
// rejected row. Both ways of storing a line (the statement texts and the
// collector's bound values) must agree, in a new file and in a file made
// before IPv6 addresses were kept.
#include <string>

#include <gtest/gtest.h>

#include "db/query.h"
#include "support/narrow_files.h"
#include "support/stored_rows.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

struct AddressRowCase {
  const char* name;
  const char* written;        // the text after SRC= and DST=
  const char* stored;         // in a new minute file; nullptr: the row is rejected
  const char* storedInNarrow;  // in a minute file made before IPv6 addresses were kept
};

void PrintTo(const AddressRowCase& c, std::ostream* out) { *out << c.name; }

std::string lineWith(const std::string& address) {
  return "kernel: ACCEPT SRC=" + address + " DST=" + address +
         " PROTO=TCP SPT=52000 DPT=443 MARK=0x100000000 DIR=out WAN=1 LEN=1200 ";
}

// The stored source and destination of the one row of a minute table, or
// "rejected" when the line stored none; both ways must store the same.
std::string storedAddresses(DbConnection& byStatements, DbConnection& byBinding, const std::string& line) {
  const int statementRows = testing::storeByStatements(byStatements, line);
  EXPECT_EQ(testing::storeByBinding(byBinding, line), statementRows);
  EXPECT_EQ(testing::storedRows(byBinding), testing::storedRows(byStatements));
  if (statementRows == 0) return "rejected";
  DbQuery query(byBinding);
  query.addSqlLine("Select srcip || '|' || dstip as addresses from logdbtbl");
  query.open();
  std::string addresses = query.fieldAsText("addresses");
  byStatements.execute("Delete from logdbtbl");
  byBinding.execute("Delete from logdbtbl");
  return addresses;
}

class AddressRows : public ::testing::TestWithParam<AddressRowCase> {};

std::string bothAddresses(const char* stored) {
  return stored == nullptr ? "rejected" : std::string(stored) + "|" + stored;
}

TEST_P(AddressRows, StoreTheOneTextOrRejectTheRow) {
  DbConnection byStatements = testing::memoryMinuteTable();
  DbConnection byBinding = testing::memoryMinuteTable();
  EXPECT_EQ(storedAddresses(byStatements, byBinding, lineWith(GetParam().written)), bothAddresses(GetParam().stored));
}

TEST_P(AddressRows, StoreAsMuchInAMinuteFileMadeBeforeTheUpgrade) {
  testing::TempDir dir;
  DbConnection byStatements, byBinding;
  testing::createNarrowLogFile(dir / "a.ldt", LogFileKind::Minute, byStatements);
  testing::createNarrowLogFile(dir / "b.ldt", LogFileKind::Minute, byBinding);
  EXPECT_EQ(storedAddresses(byStatements, byBinding, lineWith(GetParam().written)),
            bothAddresses(GetParam().storedInNarrow));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AddressRows,
    ::testing::Values(
        AddressRowCase{"Ipv4", "192.168.1.10", "192.168.1.10", "192.168.1.10"},
        AddressRowCase{"Full", "2001:0db8:0000:0000:0000:ff00:0042:8329", "2001:db8::ff00:42:8329", nullptr},
        AddressRowCase{"Compressed", "2001:db8:10::25", "2001:db8:10::25", "2001:db8:10::25"},
        AddressRowCase{"Widest", "2a00:1450:4001:c80b:1234:5678:9abc:200e", "2a00:1450:4001:c80b:1234:5678:9abc:200e",
                       nullptr},
        AddressRowCase{"UpperCase", "2A00:1450:4001:80B::200E", "2a00:1450:4001:80b::200e", nullptr},
        AddressRowCase{"LeadingZeros", "2001:0db8::0001", "2001:db8::1", "2001:db8::1"},
        AddressRowCase{"CompressedSingleZeroGroup", "2001:db8::1:1:1:1:1", "2001:db8:0:1:1:1:1:1", nullptr},
        AddressRowCase{"Ipv4Mapped", "::ffff:192.0.2.128", "192.0.2.128", "192.0.2.128"},
        AddressRowCase{"EmbeddedIpv4", "64:ff9b::192.0.2.33", "64:ff9b::c000:221", nullptr},
        AddressRowCase{"Loopback", "::1", "::1", "::1"},
        AddressRowCase{"TooManyGroups", "1:2:3:4:5:6:7:8:9", nullptr, nullptr},
        AddressRowCase{"ZoneIndex", "fe80::1%eth0", nullptr, "fe80::1%eth0"},
        AddressRowCase{"TwoGaps", "2001::db8::1", nullptr, "2001::db8::1"},
        AddressRowCase{"GarbageWithColons", "a:b:c", nullptr, "a:b:c"},
        AddressRowCase{"ShortGarbageAsEver", "firewall", "firewall", "firewall"},
        AddressRowCase{"LongGarbageAsEver", "12345678901234567", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
