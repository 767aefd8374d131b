#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The characters after the first occurrence of `marker` in `text`, up to and
// not including the next `terminator` character. Empty when the marker does
// not occur; the rest of the text when no terminator follows it. Not trimmed.
std::string ExtractField(std::string_view text, std::string_view marker, char terminator);

// Turns one firewall log line (the whole datagram, byte for byte) received at
// `hour`:`minute` (two-digit texts) into zero, one or two insert statements
// for logdbtbl, in the order they are to run. Keys are found by plain,
// case-sensitive substring search, also inside longer words.
//
// Values are quoted as SQL literals with their single quotes doubled, so any
// byte sequence stays inside its literal. A length that is not a plain decimal
// number is written as a quoted text, which the integer column rejects: that
// statement fails and nothing else is touched.
std::vector<std::string> BuildRowStatements(std::string_view line, std::string_view hour, std::string_view minute);

}  // namespace qv
