/*
 * Runs a Service in the foreground, or writes or removes its systemd unit, depending on the
 * command-line switches. In the foreground the main thread blocks the control signals and starts a
 * HostedServiceThread, which runs the start handler, then the service's loop, then the stop
 * handler. The main thread waits for signals with sigtimedwait, turns each one into a queued
 * ControlRequest and fires due timers between waits. The service thread drains that queue in
 * ProcessRequests. Once the thread reports finished, it is joined, and the exit status is 1 only
 * if a handler raised ServiceCannotRun.
 */
#include "service/service_host.h"

#include "program_path.h"
#include "service/service_timer.h"
#include "service/systemd_unit.h"

#include <pthread.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qv {
namespace {

enum class ControlRequest { Stop, Pause, Continue };

// Runs a handler; an error that escapes it is logged and the service goes
// on. Returns false when the error was one after which it cannot.
template <typename Handler>
bool runLoggingErrors(const Service& service, Handler handler) {
  // ServiceCannotRun is caught before std::exception, its base class; otherwise it would be logged
  // as an ordinary error and the service would go on.
  try {
    handler();
  } catch (const ServiceCannotRun& error) {
    logServiceError(service.serviceName(), error.what());
    return false;
  } catch (const std::exception& error) {
    logServiceError(service.serviceName(), error.what());
  } catch (...) {
    logServiceError(service.serviceName(), "unknown error");
  }
  return true;
}

class HostedServiceThread : public ServiceThread {
 public:
  explicit HostedServiceThread(Service& service) : service_(service) {}

  void post(ControlRequest request) {
    std::lock_guard lock(mutex_);
    pending_.push_back(request);
  }

  // The service thread: start, then the service's own loop.
  void run() {
    // Stays true unless ServiceStart clears it; a start reported as failed skips ServiceExecute
    // but still reaches the stop handler below.
    bool started = true;
    // An error that escapes ServiceStart is logged and the service goes on.
    dispatch([&] { service_.ServiceStart(started); });
    if (!started) terminated_ = true;
    if (!terminated_) dispatch([&] { service_.ServiceExecute(*this); });
    // A loop that ended for any other reason than a stop still owes the stop handler.
    if (!stopped_) {
      bool stopped = true;
      dispatch([&] { service_.ServiceStop(stopped); });
    }
    // Set last, after the stop handler, so the main thread's loop ends and joins only when this
    // thread has nothing left to run.
    finished_ = true;
  }

  bool Terminated() const override { return terminated_; }
  bool finished() const { return finished_; }
  // Whether a handler raised ServiceCannotRun.
  bool failed() const { return failed_; }

  void ProcessRequests() override {
    std::deque<ControlRequest> requests;
    {
      std::lock_guard lock(mutex_);
      // The whole queue is taken under the lock and the handlers run without it, so post() on the
      // main thread never waits for a handler.
      requests.swap(pending_);
    }
    for (ControlRequest request : requests) {
      // After a successful stop or a ServiceCannotRun, the remaining requests in this batch are
      // dropped.
      if (terminated_) return;
      bool succeeded = true;
      switch (request) {
        case ControlRequest::Stop:
          dispatch([&] { service_.ServiceStop(succeeded); });
          // A stop whose handler reports failure leaves the service running; stopped_ keeps run()
          // from calling ServiceStop a second time.
          if (succeeded) stopped_ = terminated_ = true;
          break;
        case ControlRequest::Pause:
          // A pause while paused, or a continue while running, is ignored without calling the
          // handler.
          if (paused_) break;
          dispatch([&] { service_.ServicePause(succeeded); });
          if (succeeded) paused_ = true;
          break;
        case ControlRequest::Continue:
          if (!paused_) break;
          dispatch([&] { service_.ServiceContinue(succeeded); });
          if (succeeded) paused_ = false;
          break;
      }
    }
  }

 private:
  template <typename Handler>
  void dispatch(Handler handler) {
    // ServiceCannotRun from any handler marks the thread failed and ends it, which makes
    // runInForeground return 1.
    if (!runLoggingErrors(service_, handler)) failed_ = terminated_ = true;
  }

  Service& service_;
  std::mutex mutex_;
  std::deque<ControlRequest> pending_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
  bool stopped_ = false;
  bool paused_ = false;
};

sigset_t controlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&signals, signal);
  return signals;
}

constexpr std::chrono::milliseconds kSignalPoll{100};

// How long the main thread may wait for a signal before a timer is due.
timespec waitBeforeNextEvent(const std::vector<ServiceTimer*>& timers) {
  // Example: a timer due in 30 ms gives a 30 ms wait and an overdue one gives 0; with nothing due
  // within 100 ms, signals and finished() are still checked every 100 ms.
  auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kSignalPoll);
  const auto now = ServiceTimer::Clock::now();
  for (const ServiceTimer* timer : timers) {
    if (const auto due = timer->nextEvent(); due && *due - now < wait) {
      wait = std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(*due - now));
    }
  }
  // The wait never exceeds 100 ms, so it always fits in the nanoseconds field with zero seconds.
  return timespec{0, static_cast<long>(wait.count())};
}

void fireDueTimers(Service& service, const std::vector<ServiceTimer*>& timers) {
  for (ServiceTimer* timer : timers) {
    // Each timer's error is logged separately and its result is not used, so one failing handler
    // does not keep the other timers from firing.
    runLoggingErrors(service, [timer] { timer->fireIfDue(ServiceTimer::Clock::now()); });
  }
}

int runInForeground(Service& service) {
  // Control signals are taken by the main thread alone, as requests; every
  // thread started from here on inherits the blocked mask.
  const sigset_t signals = controlSignals();
  // The mask is set before the service thread is created, so that thread inherits it and
  // sigtimedwait below is the only receiver of these signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  openlog(service.serviceName().c_str(), LOG_PID, LOG_DAEMON);

  HostedServiceThread hosted(service);
  std::thread serviceThread([&hosted] { hosted.run(); });
  const std::vector<ServiceTimer*> timers = service.timers();
  while (!hosted.finished()) {
    const timespec wait = waitBeforeNextEvent(timers);
    // On a timeout sigtimedwait returns -1 and no request is posted; the loop only fires due
    // timers and rechecks finished().
    const int signal = sigtimedwait(&signals, nullptr, &wait);
    if (signal == SIGTERM || signal == SIGINT) hosted.post(ControlRequest::Stop);
    if (signal == SIGUSR1) hosted.post(ControlRequest::Pause);
    if (signal == SIGUSR2) hosted.post(ControlRequest::Continue);
    fireDueTimers(service, timers);
  }
  serviceThread.join();
  closelog();
  return hosted.failed() ? 1 : 0;
}

std::string upperSwitch(std::string argument) {
  // Strips one leading '/' or '-' and then one more '-', so "/install", "--Install" and
  // "/-install" all become "INSTALL".
  if (!argument.empty() && (argument.front() == '/' || argument.front() == '-')) argument.erase(0, 1);
  if (!argument.empty() && argument.front() == '-') argument.erase(0, 1);
  std::transform(argument.begin(), argument.end(), argument.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return argument;
}

int install(const Service& service, const std::filesystem::path& program, bool silent) {
  const auto unit = systemdUnitDirectory() / (service.serviceName() + ".service");
  std::string text;
  try {
    // The text is built before the file is opened, so a path the unit cannot hold leaves no file
    // behind.
    text = systemdUnitText(service, program);
  } catch (const std::invalid_argument& error) {
    std::cerr << service.serviceName() << ": cannot write a unit for " << program << ": " << error.what() << "\n";
    return 1;
  }
  std::ofstream file(unit);
  file << text;
  file.close();
  // Checked after close() so that a failed flush of the buffered text is reported as well.
  if (!file) {
    std::cerr << service.serviceName() << ": cannot write " << unit << "\n";
    return 1;
  }
  if (!silent) {
    std::cout << "Service " << service.serviceName() << " installed as " << unit
              << "\nRun 'systemctl daemon-reload' and 'systemctl enable --now " << service.serviceName() << "'.\n";
  }
  return 0;
}

int uninstall(const Service& service, bool silent) {
  const auto unit = systemdUnitDirectory() / (service.serviceName() + ".service");
  std::error_code error;
  // remove() returns false without an error when the unit is absent; that case is also reported
  // and gives exit status 1.
  if (!std::filesystem::remove(unit, error) || error) {
    std::cerr << service.serviceName() << ": cannot remove " << unit << (error ? ": " + error.message() : "") << "\n";
    return 1;
  }
  if (!silent) std::cout << "Service " << service.serviceName() << " uninstalled: " << unit << " removed\n";
  return 0;
}

}  // namespace

int runServiceApplication(Service& service, int argc, char** argv) {
  bool installing = false, uninstalling = false, silent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = upperSwitch(argv[i]);
    if (option == "INSTALL") {
      installing = true;
    } else if (option == "UNINSTALL") {
      uninstalling = true;
    } else if (option == "SILENT") {
      silent = true;
    } else {
      std::cerr << "usage: " << argv[0] << " [INSTALL | UNINSTALL] [SILENT]\n";
      return 2;
    }
  }
  // INSTALL wins when UNINSTALL is also given; SILENT on its own just runs the service in the
  // foreground.
  if (installing) return install(service, programFile(argv[0]), silent);
  if (uninstalling) return uninstall(service, silent);
  return runInForeground(service);
}

}  // namespace qv
