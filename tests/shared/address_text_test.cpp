/*
 * Tests how address texts are made canonical and checked: canonicalAddress gives the one text of a
 * written IPv4 or IPv6 address or none, isStorableAddressText decides what an address column may
 * hold, and rewrittenAddressValue picks stored IPv6 texts that need rewriting.
 * canonicalAddressText and parseIpv6Text are then compared with the system's inet_ntop and
 * inet_pton over many random addresses and randomly edited texts, with fixed seeds so every run
 * sees the same inputs.
 */
#include "address_text.h"

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

struct AddressCase {
  const char* written;
  const char* canonical;  // nullptr: not an address
};

// Lets a failing parameterised case print as its written text instead of raw bytes.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << "\"" << c.written << "\""; }

class CanonicalAddress : public ::testing::TestWithParam<AddressCase> {};

// Beyond the expected text, each accepted case must be storable and must map to itself when given
// back, so the canonical form is a fixed point.
TEST_P(CanonicalAddress, GivesTheOneTextOrNone) {
  const auto canonical = canonicalAddress(GetParam().written);
  if (GetParam().canonical == nullptr) {
    EXPECT_EQ(canonical, std::nullopt);
  } else {
    EXPECT_EQ(canonical, GetParam().canonical);
    EXPECT_TRUE(isStorableAddressText(*canonical));
    EXPECT_EQ(canonicalAddress(*canonical), canonical) << "the one text is its own";
  }
}

// The forms of RFC 5952's own examples and the traps of its rules; the rows
// a log line stores for them are in the line parser's tests.
INSTANTIATE_TEST_SUITE_P(
    Forms, CanonicalAddress,
    ::testing::Values(AddressCase{"192.0.2.1", "192.0.2.1"},
                      AddressCase{"2001:db8:0:0:0:0:2:1", "2001:db8::2:1"},
                      AddressCase{"2001:0db8:0000:0000:0000:0000:0002:0001", "2001:db8::2:1"},
                      AddressCase{"2001:DB8::2:1", "2001:db8::2:1"},
                      AddressCase{"2001:db8::1:0:0:1", "2001:db8::1:0:0:1"},    // the first of two equal runs
                      AddressCase{"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},      // the longer run, not the first
                      AddressCase{"2001:db8::1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays "0"
                      AddressCase{"0:0:0:0:0:0:0:0", "::"},
                      AddressCase{"::1", "::1"},
                      AddressCase{"1::", "1::"},
                      AddressCase{"fe80::1", "fe80::1"},
                      AddressCase{"::ffff:192.0.2.1", "192.0.2.1"},             // IPv4-mapped
                      AddressCase{"::FFFF:c000:0201", "192.0.2.1"},
                      AddressCase{"::ffff:0:0", "0.0.0.0"},
                      AddressCase{"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},  // embedded IPv4
                      AddressCase{"::192.0.2.1", "::c000:201"},
                      AddressCase{"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
                      AddressCase{"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
                      AddressCase{"1:2:3:4:5:6:7:8:9", nullptr},  // nine groups
                      AddressCase{"1::2:3:4:5:6:7:8", nullptr},   // "::" standing for no group
                      AddressCase{"1::2::3", nullptr},
                      AddressCase{"2001:db8:00000::1", nullptr},  // five digits
                      AddressCase{"fe80::1%eth0", nullptr},       // a zone index
                      AddressCase{"2001:db8::g", nullptr},
                      AddressCase{":1:2:3:4:5:6:7", nullptr},
                      AddressCase{"1:2:3:4:5:6:7:", nullptr},
                      AddressCase{"::ffff:192.0.2.01", nullptr},  // a leading zero in the IPv4 part
                      AddressCase{"1:2:3:4:5:6:7:192.0.2.1", nullptr},
                      AddressCase{"192.0.2.1:80", nullptr},
                      AddressCase{"192.168.001.1", nullptr},
                      AddressCase{"256.1.1.1", nullptr},
                      AddressCase{" ::1", nullptr},
                      AddressCase{"", nullptr},
                      AddressCase{"localhost", nullptr}));

// In these cases a text with a colon passes only as its canonical IPv6 form, while other texts
// pass up to 16 characters and fail at 17.
TEST(StorableAddressText, TakesOneTextsAndWhatTheNarrowColumnsTook) {
  EXPECT_TRUE(isStorableAddressText("2001:db8::1"));
  EXPECT_TRUE(isStorableAddressText("1234:5678:9abc:def0:1234:5678:9abc:def0"));
  EXPECT_TRUE(isStorableAddressText(""));
  EXPECT_TRUE(isStorableAddressText("a"));
  EXPECT_TRUE(isStorableAddressText("1234567890123456"));
  EXPECT_FALSE(isStorableAddressText("12345678901234567")) << "as wide as ever";
  EXPECT_FALSE(isStorableAddressText("2001:DB8::1")) << "not its one text";
  EXPECT_FALSE(isStorableAddressText("::ffff:192.0.2.1"));
  EXPECT_FALSE(isStorableAddressText("fe80::1%eth0"));
  EXPECT_FALSE(isStorableAddressText("a:b"));
}

// Only IPv6 texts that parse but are not their own canonical text get a new value; IPv4 texts,
// canonical texts and unparseable ones such as a zoned address give nullopt, and an IPv4-mapped
// text becomes dotted IPv4.
TEST(RewrittenAddressValue, RewritesOnlyIpv6TextsThatAreNotTheirOneText) {
  EXPECT_EQ(rewrittenAddressValue("192.0.2.1"), std::nullopt);
  EXPECT_EQ(rewrittenAddressValue("2001:db8::1"), std::nullopt);
  EXPECT_EQ(rewrittenAddressValue("fe80::1%eth0"), std::nullopt);
  EXPECT_EQ(rewrittenAddressValue("2001:DB8:0::1"), "2001:db8::1");
  EXPECT_EQ(rewrittenAddressValue("::ffff:10.0.0.1"), "10.0.0.1");
}

// The system's own library as a second writer and parser of IPv6 texts: the
// same addresses from both, and the same texts but where the two disagree on
// purpose (the library writes IPv4-mapped and IPv4-compatible addresses in
// dotted form).
TEST(CanonicalAddressText, AgreesWithTheSystemLibraryOnRandomAddresses) {
  // A fixed seed, so a failure repeats with the same addresses.
  std::mt19937 random(29);
  for (int n = 0; n < 20000; ++n) {
    Ipv6Bytes bytes{};
    for (auto& byte : bytes) {
      // Mostly zero bytes, so that runs of zero groups of every length turn up.
      byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : 0;
    }
    const std::string text = canonicalAddressText(bytes);
    char library[INET6_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET6, bytes.data(), library, sizeof library), nullptr);
    bool dottedByLibrary = true;
    // The library writes dotted form when the first ten bytes are zero and bytes 10 and 11 are ff
    // ff (mapped), or are zero with byte 12 or 13 nonzero (compatible); "::1" has bytes 12 and 13
    // zero, so it is compared as text.
    for (int i = 0; i < 10; ++i) dottedByLibrary = dottedByLibrary && bytes[i] == 0;
    dottedByLibrary = dottedByLibrary && ((bytes[10] == 0xff && bytes[11] == 0xff) ||
                                          (bytes[10] == 0 && bytes[11] == 0 && (bytes[12] | bytes[13]) != 0));
    if (!dottedByLibrary) {
      EXPECT_EQ(text, library);
    }
    // Whether or not the texts were compared, the library's text must parse back to exactly the
    // drawn bytes.
    const auto parsed = parseIpv6Text(library);
    ASSERT_TRUE(parsed) << library;
    EXPECT_EQ(*parsed, bytes) << library;
    EXPECT_TRUE(isStorableAddressText(text)) << text;
    // Every canonical text must fit the address column width.
    EXPECT_LE(text.size(), kAddressTextWidth);
  }
}

TEST(ParseIpv6Text, AgreesWithTheSystemLibraryOnMangledTexts) {
  const std::vector<std::string> seeds = {"2001:db8::1",  "::ffff:192.0.2.1", "1:2:3:4:5:6:7:8", "::", "fe80::1:2",
                                          "1:2:3:4:5:6:1.2.3.4", "abcd::ef01:2345"};
  // Uppercase hex, a non-hex letter, extra colons, a dot, % and a space make edits that break or
  // alter the address in many ways.
  const std::string alphabet = "0123456789abcdefABCDEFg:.%: ";
  std::mt19937 random(6);
  for (int n = 0; n < 50000; ++n) {
    std::string text = seeds[random() % seeds.size()];
    for (int edits = 1 + random() % 3; edits > 0; --edits) {
      // Position can equal the length, so an insert may append; erase and replace skip that
      // position.
      const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(at, 1, c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c; break;
      }
    }
    in6_addr library{};
    const bool libraryParses = inet_pton(AF_INET6, text.c_str(), &library) == 1;
    const auto parsed = parseIpv6Text(text);
    // Acceptance must match inet_pton exactly in both directions, and an accepted text must give
    // the same 16 bytes.
    ASSERT_EQ(parsed.has_value(), libraryParses) << "\"" << text << "\"";
    if (parsed) {
      EXPECT_EQ(std::memcmp(parsed->data(), &library, 16), 0) << text;
    }
  }
}

}  // namespace
}  // namespace qv
