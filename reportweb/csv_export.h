#pragma once

#include <string>
#include <vector>

#include "csv_text.h"
#include "db/query.h"
#include "result_grid.h"

namespace qv {

// A report's result as a spreadsheet file (see csv_text.h): a header row of
// the column titles, then every row of the query from the first with the
// same columns, calculated fields included and numbers unformatted. The
// query's current row is where it was afterwards.
std::string resultCsv(DbQuery& query, const std::vector<GridColumn>& columns);
std::string resultCsv(ResultRows& rows, const std::vector<GridColumn>& columns);

}  // namespace qv
