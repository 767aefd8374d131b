#pragma once

#include <httplib.h>

#include <memory>
#include <thread>

#include "session_store.h"
#include "web_settings.h"

namespace qv {

// The web application: HTTP on the configured port, a pool of 32 worker
// threads, sessions tracked in the URL (/s/<id>/), one request of a session
// at a time, and every error of a handler shown as an alert on the page on
// view. The server never dies of a request: every handler and callback
// catches what it raises.
class TIWServerController {
 public:
  static constexpr const char* AppName = "quorvellogweb";
  static constexpr const char* Description = "quorvel syslog Web ";
  static constexpr std::size_t ThreadPoolSize = 32;

  explicit TIWServerController(WebSettings settings);
  ~TIWServerController();

  // Binds the port (an error when it cannot) and serves on a thread of its own.
  void start();
  void stop();
  bool running() const { return listener_.joinable(); }

  SessionStore& sessions() { return sessions_; }

 private:
  void routes();
  void IWServerControllerBaseNewSession(const httplib::Request& request, httplib::Response& response);
  void servePage(const httplib::Request& request, httplib::Response& response, bool submitted);

  WebSettings settings_;
  SessionStore sessions_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
};

}  // namespace qv
