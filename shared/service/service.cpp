/*
 * Gives every Service a default thread body that polls control requests every 100 ms, and provides
 * the error logger the host uses.
 */
#include "service/service.h"

#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace qv {

void Service::ServiceExecute(ServiceThread& thread) {
  while (!thread.Terminated()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    thread.ProcessRequests();
  }
}

void logServiceError(const std::string& serviceName, const std::string& message) {
  // The message goes in as the argument of "%s", so a '%' in it is printed as it stands.
  syslog(LOG_ERR, "%s", message.c_str());
  std::fprintf(stderr, "%s: %s\n", serviceName.c_str(), message.c_str());
  std::fflush(stderr);
}

}  // namespace qv
