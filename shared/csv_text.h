#pragma once

#include <string>
#include <string_view>

#include "db/db_value.h"

namespace qv {

// The spreadsheet files of the system (a report page's download, the
// attachments of the daily report mail) are UTF-8 with a byte-order mark, so
// spreadsheet programs read the Chinese titles, and end their lines with CR LF.
inline constexpr std::string_view kCsvByteOrderMark = "\xEF\xBB\xBF";

// One CSV field: quoted when it holds a separator, quote or line break; a
// text that a spreadsheet would take for a formula (starting with =, +, -,
// @, a tab or a carriage return) is prefixed with ' so it stays text.
std::string csvField(std::string_view text);

// A number as a CSV file holds it: unformatted, integers exactly.
std::string csvNumber(const DbValue& value);

// "<page>_<client>_<yyyymmdd>.csv", with every character of the client and
// date outside letters, digits, '.' and '-' replaced by '_'.
std::string csvFileName(std::string_view page, std::string_view client, std::string_view date);

}  // namespace qv
