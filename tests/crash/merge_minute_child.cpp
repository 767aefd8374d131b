// Merges minute files into their day file in one transaction and empties the
// day file's write-ahead log, as a merge turn ends, then ends: the process
// that the crash tests run under the crash shim.
//   merge_minute_child <day file> <minute file>...
#include <exception>
#include <iostream>

#include "db_thread.h"
#include "minute_merge.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: merge_minute_child <day file> <minute file>...\n";
    return 2;
  }
  try {
    qv::DbConnection day;
    qv::openDayFile(argv[1], day);
    qv::mergeMinuteFiles(std::vector<std::filesystem::path>(argv + 2, argv + argc), day);
    day.emptyLogUnlessBusy();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
