#include "web_service.h"

namespace qv {

TquorvellogwebService::TquorvellogwebService(WebSettings settings)
    : controller_(std::move(settings)),
      sessionSweep_(std::chrono::seconds(15), [this] { controller_.sessions().removeEnded(); }) {}

void TquorvellogwebService::ServiceStart(bool& started) {
  started = true;
  sessionSweep_.setEnabled(true);
  controller_.start();
}

void TquorvellogwebService::ServiceContinue(bool& continued) {
  continued = true;
  controller_.start();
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
