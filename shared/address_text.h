#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The texts of IP addresses as the system keeps them: in the address columns
// of the traffic files, the host-name databases and the report sums, in the
// client list and as client directory names. One address has one text, so
// that one host always groups as one key:
//   - an IPv4 address in dotted decimal ("192.0.2.1"), as firewalls log it;
//   - an IPv6 address in the form of RFC 5952: hex digits in lower case
//     without leading zeros, the longest run of two or more zero groups (the
//     first of equally long runs) written "::" ("2001:db8::1");
//   - an IPv4-mapped IPv6 address (::ffff:0:0/96) as its IPv4 text, so that a
//     dual-stack socket names an IPv4 sender as it always was named.

// The widest text of an address: eight groups of four hex digits.
constexpr std::size_t kAddressTextWidth = 39;
// The width of the address columns in files made before IPv6 addresses were
// kept; every text of an IPv4 address fits in it.
constexpr std::size_t kNarrowAddressTextWidth = 16;

// The 16 bytes of an IPv6 address, in network order.
using Ipv6Bytes = std::array<std::uint8_t, 16>;

// The address of an IPv6 text in any form of RFC 4291: hex groups of one to
// four digits in either case, at most one "::" standing for one or more zero
// groups, the last 32 bits perhaps in dotted decimal. nullopt for any other
// text, among them a zone index ("fe80::1%eth0"), nine groups, a group of
// five digits, a second "::" and surrounding blanks.
std::optional<Ipv6Bytes> parseIpv6Text(std::string_view text);

// The one text of an IPv6 address (an IPv4-mapped one as its IPv4 text).
std::string canonicalAddressText(const Ipv6Bytes& address);

// The one text of the address that `text` writes: an IPv4 address in dotted
// decimal (four numbers 0 to 255 without leading zeros, kept as it is) or an
// IPv6 address in any form that parseIpv6Text takes; nullopt for anything
// else. For addresses an administrator types or a file lists.
std::optional<std::string> canonicalAddress(std::string_view text);

// The text to store for the value of a log line's address field: an IPv6
// address rewritten as its one text; nullopt when the value is to be stored
// as it is (it holds no ':', or is no IPv6 address at all, which the minute
// file then refuses). Values without ':' cost one scan and no allocation.
std::optional<std::string> rewrittenAddressValue(std::string_view value);

// Whether a minute file's address column takes `text`: the one text of an
// IPv6 address, or a text without ':' of at most kNarrowAddressTextWidth
// characters (an IPv4 address, or whatever the columns took before IPv6
// addresses were kept; a longer one is refused as it always was).
bool isStorableAddressText(std::string_view text);

}  // namespace qv
