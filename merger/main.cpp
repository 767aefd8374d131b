// logmerger: the merge service, and `logmerger --build-sums [DIR]`.
#include <sqlite3.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "build_sums_command.h"
#include "logdb_service.h"
#include "service/service_host.h"

int main(int argc, char** argv) {
  // The engine otherwise counts the memory in use under one lock of the
  // process at every allocation, and nothing here reads the count: with
  // workers merging side by side, waiting for that lock and waking each
  // other took about a quarter of the merger's time.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  if (argc >= 2 && std::string(argv[1]) == "--build-sums") {
    return qv::runBuildSumsCommand(std::vector<std::string>(argv + 2, argv + argc), ::isatty(STDOUT_FILENO), std::cout,
                                   std::cerr);
  }
  qv::TqvlogdbService service;
  return qv::runServiceApplication(service, argc, argv);
}
