// reportweb: the web report server.
#include <iostream>

#include "program_path.h"
#include "service/service_host.h"
#include "web_service.h"

// Settings are read from the environment, based at the directory that holds the running program.
int main(int argc, char** argv) {
  try {
    qv::TquorvellogwebService service(qv::webSettingsFromEnvironment(qv::programFile(argv[0]).parent_path()));
    return qv::runServiceApplication(service, argc, argv);
  } catch (const std::exception& failure) {
    // Any std::exception from setting up or running the service ends the program with exit status
    // 1.
    std::cerr << "reportweb: " << failure.what() << "\n";
    return 1;
  }
}
