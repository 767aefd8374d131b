#include "web_service.h"

namespace qv {
namespace {

// A web server that cannot listen serves nothing: the service ends, so that
// the service manager restarts it and shows why.
void startServing(TIWServerController& controller) {
  try {
    controller.start();
  } catch (const std::exception& error) {
    throw ServiceCannotRun(error.what());
  }
}

}  // namespace

TquorvellogwebService::TquorvellogwebService(WebSettings settings)
    : controller_(std::move(settings)),
      sessionSweep_(std::chrono::seconds(15), [this] { controller_.sweep(); }) {}

void TquorvellogwebService::ServiceStart(bool& started) {
  started = true;
  sessionSweep_.setEnabled(true);
  startServing(controller_);
}

void TquorvellogwebService::ServiceContinue(bool& continued) {
  continued = true;
  startServing(controller_);
}

void TquorvellogwebService::ServicePause(bool& paused) {
  paused = true;
  controller_.stop();
}

void TquorvellogwebService::ServiceStop(bool& stopped) {
  stopped = true;
  sessionSweep_.setEnabled(false);
  controller_.stop();
}

}  // namespace qv
