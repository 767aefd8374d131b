// reportweb: the web report server.
#include <filesystem>
#include <iostream>

#include "service/service_host.h"
#include "web_service.h"

int main(int argc, char** argv) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  try {
    qv::TquorvellogwebService service(qv::webSettingsFromEnvironment(self.parent_path()));
    return qv::runServiceApplication(service, argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "reportweb: " << failure.what() << "\n";
    return 1;
  }
}
