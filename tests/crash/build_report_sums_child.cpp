// Builds the report sums of one day file, a few keys a step, and ends: the
// process that the crash tests run under the crash shim.
//   build_report_sums_child <day file> <keys at once>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "report_sums_build.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: build_report_sums_child <day file> <keys at once>\n";
    return 2;
  }
  try {
    qv::DbConnection day(argv[1]);
    const auto few = static_cast<std::size_t>(std::atol(argv[2]));
    qv::ReportSumsBuild build(day, {few, static_cast<std::int64_t>(few)});
    while (!build.step().complete) {
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
