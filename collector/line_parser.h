#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The characters after the first occurrence of `marker` in `text`, up to and
// not including the next `terminator` character. Empty when the marker does
// not occur; the rest of the text when no terminator follows it. Not trimmed.
std::string ExtractField(std::string_view text, std::string_view marker, char terminator);

// One value of a row as the parser cut it out: a text, or a number as the
// digits it was written with. The text views the line, the hour and minute
// handed to the parser, constant storage, or the row's rewritten addresses,
// so it lives as long as they do.
struct RowValue {
  std::string_view text;
  bool isNumber = false;
};
// The values of one insert into logdbtbl, in column order: twelve, or
// thirteen when the line carries both verdicts (the database rejects that row).
struct RowValues {
  std::vector<RowValue> values;
  // The texts of the source and destination addresses the parser rewrote,
  // which their values view; shared by the copies of a row, and absent for
  // addresses stored as they stand (every IPv4 line).
  std::shared_ptr<const std::array<std::string, 2>> rewrittenAddresses;
};

// Turns one firewall log line (the whole datagram, byte for byte) received at
// `hour`:`minute` (two-digit texts) into zero, one or two rows for logdbtbl,
// in the order they are to be stored (the in row before the out row). Keys are
// found by plain, case-sensitive substring search, also inside longer words.
// An IPv6 address in SRC= or DST= is stored as its one text (see
// address_text.h); any other address value as it stands, which the minute
// file refuses unless it is an IPv4 address or a short text without ':'.
// A length that is not a plain decimal number is a text, which the integer
// column rejects unless the database reads it as a whole number.
std::vector<RowValues> BuildRowValues(std::string_view line, std::string_view hour, std::string_view minute);

}  // namespace qv
