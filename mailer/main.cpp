#include <curl/curl.h>

#include "mail_service.h"
#include "service/service_host.h"

int main(int argc, char** argv) {
  // Before any thread starts: libcurl's global state is set up once.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  qv::TqvmailService service;
  const int code = qv::runServiceApplication(service, argc, argv);
  curl_global_cleanup();
  return code;
}
