// logcollector: the syslog collector service.
#include "service/service_host.h"
#include "syslog_service.h"

int main(int argc, char** argv) {
  qv::TqvsyslogService service;
  return qv::runServiceApplication(service, argc, argv);
}
