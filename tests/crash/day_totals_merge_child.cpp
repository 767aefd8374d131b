// Starts as the merge service starts (refreshing the day totals a crash left
// marked), merges one minute file into its day file keeping the day totals,
// and ends: the process that the day totals crash test runs under the crash
// shim. The day file lies in "<log root>/<client>/"; with "--start-only" in
// place of the minute file it only starts.
//   day_totals_merge_child <minute file>|--start-only <day file>
#include <exception>
#include <iostream>

#include "day_totals_keeper.h"
#include "db_thread.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: day_totals_merge_child <minute file> <day file>\n";
    return 2;
  }
  try {
    const std::filesystem::path dayFile = argv[2];
    qv::refreshDirtyDayTotals(qv::LogRoot(dayFile.parent_path().parent_path().string()));
    if (std::string(argv[1]) == "--start-only") return 0;
    qv::DbConnection day;
    qv::openDayFile(dayFile, day);
    qv::DayTotalsKeeper keeper;
    keeper.merge({argv[1]}, day);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
