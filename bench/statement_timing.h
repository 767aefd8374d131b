#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/query.h"
#include "timing.h"

namespace qv::bench {

using StatementParameters = std::vector<std::pair<std::string, std::string>>;

// Milliseconds to open a day file and read a statement's whole result
// through the database layer, as a report page's query does.
inline double timeStatement(const std::filesystem::path& dayFile, const std::vector<std::string>& lines,
                            const StatementParameters& parameters) {
  const auto start = Clock::now();
  DbConnection connection(dayFile);
  DbQuery query(connection);
  query.setSql(lines);
  for (const auto& [name, value] : parameters) query.setParameter(name, value);
  query.open();
  return millisecondsSince(start);
}

}  // namespace qv::bench
