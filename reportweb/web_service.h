#pragma once

#include "problem_board.h"
#include "server_controller.h"
#include "service/service.h"
#include "service/service_timer.h"

namespace qv {

// reportweb as a service: the web server runs from start (or continue) to
// stop (or pause). A server that cannot listen at start or continue ends the
// program with a non-zero exit status. A main-thread timer frees ended sessions, with their pages
// and results, even while no request comes (TIWServerController::sweep).
// A server that cannot listen is published on the problem board, for
// logmailer, until it listens again (a restart of the service ends it then).
class TquorvellogwebService : public Service {
 public:
  explicit TquorvellogwebService(WebSettings settings);

  std::string serviceName() const override { return TIWServerController::AppName; }
  std::string displayName() const override { return TIWServerController::AppName; }
  std::string description() const override { return TIWServerController::Description; }
  bool listensOnNetwork() const override { return true; }

  void ServiceStart(bool& started) override;
  void ServiceContinue(bool& continued) override;
  void ServicePause(bool& paused) override;
  void ServiceStop(bool& stopped) override;
  std::vector<ServiceTimer*> timers() override { return {&sessionSweep_}; }

 private:
  // Starts the server; publishes whether it could listen.
  void startServing();

  TIWServerController controller_;
  ServiceTimer sessionSweep_;
  ProblemBoard board_;
};

}  // namespace qv
