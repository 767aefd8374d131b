#pragma once

#include "service/service.h"

namespace qv {

// Program entry of a service program.
//  - no arguments: run the service in the foreground, as systemd starts it.
//    SIGTERM and SIGINT request stop, SIGUSR1 pause, SIGUSR2 continue.
//  - INSTALL: write the systemd unit <service name>.service into
//    $QV_SYSTEMD_UNIT_DIR or /etc/systemd/system; UNINSTALL removes it;
//    SILENT suppresses the confirmation. Switches match without regard to
//    case and may start with '/' or '-'.
// Returns the process exit code.
int runServiceApplication(Service& service, int argc, char** argv);

}  // namespace qv
