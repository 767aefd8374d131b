#pragma once

#include <microhttpd.h>

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connection_limits.h"
#include "refusal_journal.h"
#include "tls_credentials.h"
#include "worker_pool.h"

namespace qv {

// A request that has arrived whole.
struct HttpRequest {
  std::string method;
  std::string url;  // the path, without the query
  std::string userAgent;
  std::string clientAddress;
  std::string cookies;  // the Cookie header
  std::string body;
};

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
  std::vector<std::pair<std::string, std::string>> headers;  // any other (Set-Cookie, Retry-After)
};

HttpAnswer textAnswer(unsigned status, std::string text);

// What the HTTP server serves: it says where each request goes and answers it.
class HttpApplication {
 public:
  virtual ~HttpApplication() = default;

  // Where a request goes, decided on the event thread as soon as it has
  // arrived whole; this must be quick and never wait.
  struct Routing {
    // Answered at once (a file kept in memory, a path that names nothing).
    std::optional<HttpAnswer> answer;
    // Otherwise answered by `answer` on a worker; requests with the same
    // queue run one at a time in the order they arrived ("": no queue).
    std::string queue = {};
  };
  virtual Routing route(const HttpRequest& request) = 0;
  // Runs on a worker. An exception that escapes becomes an answer 500.
  virtual HttpAnswer answer(const HttpRequest& request) = 0;
};

// The HTTP layer: the listening socket, the HTTP library and its callbacks,
// what a client can make the server hold, deadlines and the workers. It knows
// nothing of what it serves. The server never dies of a request: every
// callback catches what it raises.
//
// One event thread reads and writes every connection, so a slow or idle
// client holds no thread; a request that has arrived whole runs on one of
// the workers while its connection waits aside. What a client can make the
// server hold is bounded: connections (ConnectionLimits), the request head
// and body (MaxHeadBytes, MaxBodyBytes). Each refusal is answered (when a
// request was read) and journaled (RefusalJournal).
class HttpServer {
 public:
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

  struct Options {
    // The local IPv4 or IPv6 address to listen on; empty: every IPv4 address.
    std::string address;
    int port = 0;
    std::size_t workers = 1;
    // Where refusals are journaled.
    LastingProblems::Report journal;
    // The certificate and key files of HTTPS (tls_credentials.h), read at
    // each start; both empty: plain HTTP. With TLS a request in plain HTTP
    // ends with the failed handshake: the connection closes unanswered.
    std::filesystem::path tlsCertificate = {};
    std::filesystem::path tlsKey = {};
  };

  HttpServer(Options options, HttpApplication& application);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on the port (an error when it cannot, also when another server
  // has it) and serves on threads of its own.
  void start();
  void stop();
  bool running() const { return daemon_ != nullptr; }
  bool speaksTls() const { return !options_.tlsCertificate.empty(); }
  // The TCP port listened on (the one the system chose for port 0).
  int port() const;

 private:
  struct PendingRequest;

  int listeningSocket() const;
  void watchDeadlines();
  HttpAnswer refusal(unsigned status, const std::string& cause, std::string page);

  // The HTTP library's callbacks.
  static MHD_Result onAccept(void* self, const sockaddr* address, socklen_t addressLength);
  static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* uploadData, std::size_t* uploadSize, void** context);
  static void onRequestDone(void* self, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode why);
  static void onConnection(void* self, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode what);
  MHD_Result handleRequest(MHD_Connection* connection, const char* url, const char* method,
                           const char* uploadData, std::size_t* uploadSize, void** context);
  // Hands a request to a worker of its queue; the connection waits aside.
  MHD_Result dispatch(MHD_Connection* connection, PendingRequest& request, const std::string& queue);

  const Options options_;
  HttpApplication& application_;
  RefusalJournal journal_;
  std::unique_ptr<ConnectionLimits> limits_;
  std::unique_ptr<WorkerPool> workers_;
  // Kept while the HTTP library may use them.
  std::optional<TlsCredentials> tls_;
  MHD_Daemon* daemon_ = nullptr;
  int socket_ = -1;
  std::thread deadlineWatch_;
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool stopping_ = false;
};

}  // namespace qv
