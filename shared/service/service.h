#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class ServiceThread;
class ServiceTimer;

// A service program's service class. The host calls the control handlers and
// ServiceExecute on its service thread; each handler first sets its flag to
// report success to the service manager.
class Service {
 public:
  virtual ~Service() = default;

  virtual std::string serviceName() const = 0;
  virtual std::string displayName() const = 0;
  // What the service manager shows about the service; the display name unless
  // the service has a description of its own.
  virtual std::string description() const { return displayName(); }
  // A service that receives from the network gets the right to bind the
  // system's ports and IP sockets; one that only connects out (to a mail
  // server) gets IP sockets without any privilege; the others run without
  // any network.
  virtual bool listensOnNetwork() const { return false; }
  virtual bool connectsToNetwork() const { return false; }

  virtual void ServiceStart(bool& started) = 0;
  virtual void ServiceStop(bool& stopped) = 0;
  virtual void ServicePause(bool& paused) = 0;
  virtual void ServiceContinue(bool& continued) = 0;

  // The service thread's body: until the thread is told to end, sleep 100 ms,
  // then process pending control requests without waiting for one.
  virtual void ServiceExecute(ServiceThread& thread);

  // The service's timers; the host delivers their events on the main thread.
  virtual std::vector<ServiceTimer*> timers() { return {}; }
};

// What ServiceExecute sees of its thread.
class ServiceThread {
 public:
  virtual ~ServiceThread() = default;
  virtual bool Terminated() const = 0;
  // Runs the handlers of the control requests that have arrived.
  virtual void ProcessRequests() = 0;
};

// An error after which the service cannot do its work at all, such as a
// server that cannot listen on its port. Raised by a start or continue
// handler, it is written to the system log like any other error, but the
// service then stops and the program ends with a non-zero exit status, so
// that the service manager shows the failure and restarts it.
class ServiceCannotRun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes an error that escaped a handler to the system log (and stderr).
void logServiceError(const std::string& serviceName, const std::string& message);

}  // namespace qv
