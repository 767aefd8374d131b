/*
 * Runs the web server as a service: a 15-second timer sweeps sessions, start and continue launch
 * the controller, and pause and stop halt it. A failure to listen is posted on the problem board
 * under one cause key and rethrown as ServiceCannotRun; a later successful start clears that
 * cause.
 */
#include "web_service.h"

namespace qv {
namespace {

const std::string kPortCause = "http port";

}  // namespace

TquorvellogwebService::TquorvellogwebService(WebSettings settings)
    : controller_(std::move(settings)),
      sessionSweep_(std::chrono::seconds(15), [this] { controller_.sweep(); }),
      board_(problemBoardFile(serviceName()),
             [name = serviceName()](const std::string& message) { logServiceError(name, message); }) {}

// A web server that cannot listen serves nothing: the service ends, so that
// the service manager restarts it and shows why.
void TquorvellogwebService::startServing() {
  try {
    controller_.start();
  } catch (const std::exception& error) {
    board_.started(kPortCause, "reportweb cannot serve the report pages",
                   std::string(error.what()) +
                       ". The report pages cannot be reached until reportweb (" + serviceName() +
                       ") listens: stop the program that holds the port, or give reportweb another one, then "
                       "restart it.");
    throw ServiceCannotRun(error.what());
  }
  // Reached only after a successful start, so it clears any earlier port problem.
  board_.ended(kPortCause);
}

void TquorvellogwebService::ServiceStart(bool& started) {
  started = true;
  sessionSweep_.setEnabled(true);
  startServing();
}

void TquorvellogwebService::ServiceContinue(bool& continued) {
  continued = true;
  startServing();
}

void TquorvellogwebService::ServicePause(bool& paused) {
  paused = true;
  // Pause leaves the sweep timer running; only stop disables it, and continue does not enable it
  // again.
  controller_.stop();
}

void TquorvellogwebService::ServiceStop(bool& stopped) {
  stopped = true;
  sessionSweep_.setEnabled(false);
  controller_.stop();
}

}  // namespace qv
