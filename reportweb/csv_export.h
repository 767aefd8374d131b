#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/query.h"
#include "result_grid.h"

namespace qv {

// A report's result as a spreadsheet file: UTF-8 with a byte-order mark (so
// spreadsheet programs read the Chinese titles), a header row of the column
// titles, then every row of the query from the first with the same columns,
// calculated fields included and numbers unformatted. The query's current
// row is where it was afterwards.
std::string resultCsv(DbQuery& query, const std::vector<GridColumn>& columns);
std::string resultCsv(ResultRows& rows, const std::vector<GridColumn>& columns);

// One CSV field: quoted when it holds a separator, quote or line break; a
// text that a spreadsheet would take for a formula (starting with =, +, -,
// @, a tab or a carriage return) is prefixed with ' so it stays text.
std::string csvField(std::string_view text);

// "<page>_<client>_<yyyymmdd>.csv", with every character of the client and
// date outside letters, digits, '.' and '-' replaced by '_'.
std::string csvFileName(std::string_view page, std::string_view client, std::string_view date);

}  // namespace qv
