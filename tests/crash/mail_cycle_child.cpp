// One start of the mail service at a fixed moment: one check, then as long
// as it takes (at most 30 s) for the queued mails to leave, then a stop. The
// process that the crash tests run under the crash shim; the settings come
// from the registry of $QV_REGISTRY_ROOT.
//   mail_cycle_child <state file> <moment, seconds since the epoch>
#include <curl/curl.h>

#include <chrono>
#include <iostream>

#include "mail_service.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mail_cycle_child <state file> <seconds since the epoch>\n";
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const auto now = qv::SystemClock::from_time_t(std::stoll(argv[2]));
  qv::MailEnvironment environment;
  environment.clock = [now] { return now; };
  environment.report = [](const std::string& line) { std::cerr << line << "\n"; };
  environment.stateFile = argv[1];
  int status = 1;
  {
    qv::TqvmailService service(environment);
    bool done = true;
    service.ServiceStart(done);
    service.Timer1Timer();
    if (service.waitForMails(std::chrono::seconds(30))) status = 0;
    service.ServiceStop(done);
  }
  curl_global_cleanup();
  return status;
}
