// logcollector: the syslog collector service.
#include <sqlite3.h>

#include "service/service_host.h"
#include "syslog_service.h"

int main(int argc, char** argv) {
  // The engine otherwise counts the memory in use under one lock of the
  // process at every allocation, and nothing here reads the count: the writer
  // and the indexer would take that lock for every row and every commit.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  qv::TqvsyslogService service;
  return qv::runServiceApplication(service, argc, argv);
}
