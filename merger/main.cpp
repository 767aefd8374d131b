// logmerger: the merge service, and `logmerger --build-sums [DIR]`.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "build_sums_command.h"
#include "logdb_service.h"
#include "service/service_host.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--build-sums") {
    return qv::runBuildSumsCommand(std::vector<std::string>(argv + 2, argv + argc), ::isatty(STDOUT_FILENO), std::cout,
                                   std::cerr);
  }
  qv::TqvlogdbService service;
  return qv::runServiceApplication(service, argc, argv);
}
