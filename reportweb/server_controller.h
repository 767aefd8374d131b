#pragma once

#include <microhttpd.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "connection_limits.h"
#include "page_assets.h"
#include "refusal_journal.h"
#include "session_store.h"
#include "web_settings.h"
#include "worker_pool.h"

namespace qv {

// An answer to one HTTP request.
struct HttpAnswer {
  HttpAnswer() = default;
  HttpAnswer(unsigned status, std::string contentType, std::string body, std::string location = "",
             std::string attachmentName = "")
      : status(status),
        contentType(std::move(contentType)),
        body(std::move(body)),
        location(std::move(location)),
        attachmentName(std::move(attachmentName)) {}

  unsigned status = 200;
  std::string contentType;
  std::string body;
  std::string location;        // of a redirect
  std::string attachmentName;  // of a download
  std::string cacheControl;    // of a file the browser may keep
};

// The web application: HTTP on the configured port, sessions tracked in the
// URL (/s/<id>/), one request of a session at a time, and every error of a
// handler shown as an alert on the page on view. The server never dies of a
// request: every handler and callback catches what it raises.
//
// One event thread reads and writes every connection, so a slow or idle
// client holds no thread; a request that has arrived whole runs on one of
// ThreadPoolSize workers while its connection waits aside. What a client
// can make the server hold is bounded: connections (ConnectionLimits),
// request head and body (MaxHeadBytes, MaxBodyBytes) and sessions
// (SessionStore). Each refusal is answered (when a request was read) and
// journaled (RefusalJournal).
class TIWServerController {
 public:
  static constexpr const char* AppName = "quorvellogweb";
  static constexpr const char* Description = "quorvel syslog Web ";
  static constexpr std::size_t ThreadPoolSize = 32;

  // A report form posts a few hundred bytes; anything far larger is no
  // browser of this application and is refused (413) without being kept.
  static constexpr std::size_t MaxBodyBytes = 64 * 1024;
  // The memory of one connection, which holds the request line and headers:
  // a browser sends 1-2 KB of them. Larger heads are refused (431).
  static constexpr std::size_t MaxHeadBytes = 32 * 1024;
  // The most connections at once, when the open-file limit allows; the
  // rest of the descriptors stay for day files, the journal and the like.
  static constexpr std::size_t MaxConnections = 4096;
  static constexpr std::size_t ReservedDescriptors = 256;
  // A connection that moves no byte for this long is closed, also while its
  // answer is being sent to a client that does not read it.
  static constexpr unsigned IdleSeconds = 30;

  explicit TIWServerController(WebSettings settings);
  ~TIWServerController();
  TIWServerController(const TIWServerController&) = delete;
  TIWServerController& operator=(const TIWServerController&) = delete;

  // Listens on the port (an error when it cannot, also when another server
  // has it) and serves on threads of its own.
  void start();
  void stop();
  bool running() const { return daemon_ != nullptr; }
  // The TCP port listened on (the one the system chose when the setting is 0).
  int port() const;

  SessionStore& sessions() { return sessions_; }

 private:
  struct PendingRequest;

  static int listeningSocket(const WebSettings& settings);
  void watchDeadlines();
  // Runs on a worker: the answer of a request that has arrived whole.
  HttpAnswer answer(const PendingRequest& request);
  HttpAnswer IWServerControllerBaseNewSession(const PendingRequest& request);
  HttpAnswer servePage(const PendingRequest& request, const std::string& sessionId);
  // The page on view's result as a CSV file (GET /s/<id>/result.csv).
  HttpAnswer serveResultCsv(const PendingRequest& request, const std::string& sessionId);
  HttpAnswer refusal(unsigned status, const std::string& cause, std::string page);

  // The HTTP layer's callbacks.
  static MHD_Result onAccept(void* self, const sockaddr* address, socklen_t addressLength);
  static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* uploadData, std::size_t* uploadSize, void** context);
  static void onRequestDone(void* self, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode why);
  static void onConnection(void* self, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode what);
  MHD_Result handleRequest(MHD_Connection* connection, const char* url, const char* method,
                           const char* uploadData, std::size_t* uploadSize, void** context);
  MHD_Result dispatch(MHD_Connection* connection, PendingRequest& request);

  WebSettings settings_;
  SessionStore sessions_;
  RefusalJournal journal_;
  // A full session table turns nobody away: it ends sessions to make room.
  RefusalJournal sessionEndings_;
  PageAssets assets_;
  std::unique_ptr<ConnectionLimits> limits_;
  std::unique_ptr<WorkerPool> workers_;
  MHD_Daemon* daemon_ = nullptr;
  int socket_ = -1;
  std::thread deadlineWatch_;
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool stopping_ = false;
};

// Raises the open-file limit of the process to its hard limit; returns the
// limit now in force.
std::size_t raiseOpenFileLimit();

}  // namespace qv
