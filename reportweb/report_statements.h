#pragma once

#include <string>
#include <vector>

namespace qv {

// The traffic direction of a report: position 0 of the direction list is
// download (rows with dir 'in'), any other position upload (dir 'out').
enum class Direction { Download, Upload };
Direction directionOfPosition(int position);
const char* dirValue(Direction direction);

// The lines of the WAN ranking: accepted traffic per WAN link, largest first.
std::vector<std::string> wanRankingLines(Direction direction);

// The lines of the hourly traffic of one WAN link; the link is the bound
// parameter :wan, so no text from the browser becomes part of the statement.
std::vector<std::string> wanHourlyLines(Direction direction);

}  // namespace qv
