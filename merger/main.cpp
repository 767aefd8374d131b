// logmerger: the merge service.
#include "logdb_service.h"
#include "service/service_host.h"

int main(int argc, char** argv) {
  qv::TqvlogdbService service;
  return qv::runServiceApplication(service, argc, argv);
}
