/*
 * Parses IPv4 and IPv6 address texts and writes each address in a single canonical form.
 * parseIpv6Text fills eight 16-bit groups, notes where "::" stood, then spreads the groups into 16
 * bytes. canonicalAddressText turns the bytes back into text, writing IPv4-mapped addresses in
 * dotted decimal. The three public helpers build on these: one normalizes typed input, one
 * rewrites log values only when they differ, and one accepts only the canonical form.
 */
#include "address_text.h"

#include "db/text_width.h"

namespace qv {
namespace {

constexpr std::size_t kGroups = 8;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal numbers 0 to 255 between dots, none with a leading zero.
std::optional<std::array<std::uint8_t, 4>> parseDottedIpv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t at = 0;
  for (std::size_t part = 0; part < bytes.size(); ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    unsigned value = 0;
    // At most three digits are read per part, so in "1234.0.0.0" the reading stops after "123" and
    // fails at the separator check; value never exceeds 999.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
    }
    const std::size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    bytes[part] = static_cast<std::uint8_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return bytes;
}

bool isIpv4Mapped(const Ipv6Bytes& address) {
  for (std::size_t i = 0; i < 10; ++i) {
    if (address[i] != 0) return false;
  }
  return address[10] == 0xff && address[11] == 0xff;
}

void appendDecimal(std::string& text, unsigned value) {
  if (value >= 100) text += static_cast<char>('0' + value / 100);
  if (value >= 10) text += static_cast<char>('0' + value / 10 % 10);
  text += static_cast<char>('0' + value % 10);
}

void appendHexGroup(std::string& text, unsigned group) {
  constexpr char kDigits[] = "0123456789abcdef";
  bool leading = true;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = group >> shift & 0xf;
    // Leading zero digits are skipped but the last digit is always written, so 0x0db8 gives "db8"
    // and 0 gives "0".
    if (leading && digit == 0 && shift > 0) continue;
    leading = false;
    text += kDigits[digit];
  }
}

}  // namespace

std::optional<Ipv6Bytes> parseIpv6Text(std::string_view text) {
  std::array<unsigned, kGroups> groups{};
  std::size_t count = 0;
  std::optional<std::size_t> gap;  // how many groups stand before "::"
  std::size_t at = 0;
  if (text.starts_with("::")) {
    gap = 0;
    at = 2;
  } else if (text.starts_with(":")) {
    return std::nullopt;
  }
  while (at < text.size()) {
    const std::size_t start = at;
    unsigned group = 0;
    // Reading up to five digits lets a five-digit group be seen and refused below, instead of
    // being split in two.
    while (at < text.size() && at - start < 5 && hexValue(text[at]) >= 0) {
      group = group << 4 | static_cast<unsigned>(hexValue(text[at]));
      ++at;
    }
    if (at < text.size() && text[at] == '.') {
      // The last 32 bits in dotted decimal end the text.
      const auto ipv4 = parseDottedIpv4(text.substr(start));
      if (!ipv4 || count + 2 > kGroups) return std::nullopt;
      groups[count++] = static_cast<unsigned>((*ipv4)[0] << 8 | (*ipv4)[1]);
      groups[count++] = static_cast<unsigned>((*ipv4)[2] << 8 | (*ipv4)[3]);
      at = text.size();
      break;
    }
    const std::size_t digits = at - start;
    if (digits == 0 || digits > 4 || count == kGroups) return std::nullopt;
    groups[count++] = group;
    if (at == text.size()) break;
    if (text[at] != ':') return std::nullopt;
    ++at;
    if (at < text.size() && text[at] == ':') {
      if (gap) return std::nullopt;
      gap = count;
      ++at;
    } else if (at == text.size()) {
      return std::nullopt;  // a single ':' at the end
    }
  }
  // With "::" at least one group must be left for it to stand for, so eight groups plus "::" fail.
  if (gap ? count >= kGroups : count != kGroups) return std::nullopt;

  Ipv6Bytes bytes{};
  const std::size_t before = gap.value_or(count);
  const std::size_t skipped = kGroups - count;
  for (std::size_t i = 0; i < count; ++i) {
    // Groups after the gap shift right by the number of missing groups: for "::1", before is 0 and
    // skipped is 7, so the single group lands at position 7, in bytes 14 and 15.
    const std::size_t position = i < before ? i : i + skipped;
    bytes[2 * position] = static_cast<std::uint8_t>(groups[i] >> 8);
    bytes[2 * position + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
  }
  return bytes;
}

std::string canonicalAddressText(const Ipv6Bytes& address) {
  std::string text;
  if (isIpv4Mapped(address)) {
    for (std::size_t i = 12; i < 16; ++i) {
      if (i > 12) text += '.';
      appendDecimal(text, address[i]);
    }
    return text;
  }
  std::array<unsigned, kGroups> groups{};
  for (std::size_t i = 0; i < kGroups; ++i) groups[i] = static_cast<unsigned>(address[2 * i] << 8 | address[2 * i + 1]);
  // The longest run of zero groups, the first of equal ones; a single zero
  // group is written as "0".
  std::size_t bestStart = kGroups, bestLength = 1;
  for (std::size_t i = 0; i < kGroups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < kGroups && groups[end] == 0) ++end;
    if (end - i > bestLength) {
      bestStart = i;
      bestLength = end - i;
    }
    i = end;
  }
  for (std::size_t i = 0; i < kGroups; ++i) {
    if (i == bestStart) {
      text += "::";
      // Jumps past the run, and the loop's increment lands on bestStart + bestLength, which gets
      // no ':' before it. For 2001:db8:0:0:0:0:0:1 the run starts at 2 with length 5, giving
      // "2001:db8::1".
      i += bestLength - 1;
      continue;
    }
    if (i > 0 && i != bestStart + bestLength) text += ':';
    appendHexGroup(text, groups[i]);
  }
  return text;
}

std::optional<std::string> canonicalAddress(std::string_view text) {
  if (parseDottedIpv4(text)) return std::string(text);
  if (const auto address = parseIpv6Text(text)) return canonicalAddressText(*address);
  return std::nullopt;
}

std::optional<std::string> rewrittenAddressValue(std::string_view value) {
  if (value.find(':') == std::string_view::npos) return std::nullopt;
  const auto address = parseIpv6Text(value);
  if (!address) return std::nullopt;
  std::string text = canonicalAddressText(*address);
  if (text == value) return std::nullopt;
  return text;
}

bool isStorableAddressText(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return textWidth(text) <= kNarrowAddressTextWidth;
  const auto address = parseIpv6Text(text);
  return address && canonicalAddressText(*address) == text;
}

}  // namespace qv
