/*
 * Runs the HTTP layer on libmicrohttpd with one internal epoll thread. start sizes the connection
 * limits from the open-file limit, loads TLS credentials when a certificate is configured, binds
 * its own listening socket and hands it to the library with four static callbacks that reach the
 * server through the `this` pointer. For each request, handleRequest keeps a PendingRequest in the
 * library's per-request context and collects the body within MaxBodyBytes. It asks the application
 * for a route, then either answers at once or suspends the connection while a worker stores the
 * answer and resumes it, and the next call sends that answer. A separate thread calls cutOverdue
 * once a second until stop, which tears down the watcher, workers and daemon in that order.
 */
#include "http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "open_file_limit.h"
#include "sockets.h"

namespace qv {

// A request as the event thread collected it, then its answer from a worker.
struct HttpServer::PendingRequest {
  // Filled on the first call for the request, when only the head has arrived.
  HttpRequest request;
  // Set once a body without a valid declared length grows past MaxBodyBytes; further chunks are
  // discarded.
  bool bodyTooLarge = false;
  // Set by the worker, or by dispatch when the pool refuses the job; when present on a later call
  // it is what gets sent.
  std::optional<HttpAnswer> answer;
};

namespace {

std::string headerValue(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  // A missing header reads as empty text.
  return value ? value : "";
}

std::string clientAddressOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return info && info->client_addr ? addressText(info->client_addr) : "";
}

bool declaredBodyTooLarge(MHD_Connection* connection) {
  const std::string length = headerValue(connection, "Content-Length");
  // Without Content-Length, as with a chunked body, nothing is refused here; handleRequest counts
  // the body as it arrives.
  if (length.empty()) return false;
  unsigned long long bytes = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
  // A value that does not start with a digit, or overflows, counts as too large. Text after the
  // digits is ignored, so "70000x" is read as 70000, which is above 65536 and refused.
  return error != std::errc() || bytes > HttpServer::MaxBodyBytes;
}

MHD_Result send(MHD_Connection* connection, const HttpAnswer& answer) {
  MHD_Response* response =
      MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  // MHD_NO makes the library close the connection.
  if (!response) return MHD_NO;
  if (!answer.contentType.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
  if (!answer.location.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, answer.location.c_str());
  if (!answer.cacheControl.empty()) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, answer.cacheControl.c_str());
  }
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  if (!answer.attachmentName.empty()) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_DISPOSITION,
                            ("attachment; filename=\"" + answer.attachmentName + "\"").c_str());
  }
  const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
  // The queued response holds its own reference, so this only drops the local one.
  MHD_destroy_response(response);
  return queued;
}

// The cause journaled for a refused body; 64 KiB is MaxBodyBytes.
constexpr const char* kBodyTooLarge = "request body over 64 KiB (413)";

}  // namespace

HttpAnswer textAnswer(unsigned status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text), ""};
}

HttpServer::HttpServer(Options options, HttpApplication& application)
    : options_(std::move(options)), application_(application), journal_(options_.journal) {}

// Stopping here keeps the daemon and threads from calling into a destroyed server.
HttpServer::~HttpServer() { stop(); }

int HttpServer::listeningSocket() const {
  const std::string failure = "cannot listen on TCP port " + std::to_string(options_.port) +
                              (options_.address.empty() ? "" : " of " + options_.address);
  const int fd = boundSocket(socketAddress(options_.address, static_cast<std::uint16_t>(options_.port)),
                             SOCK_STREAM | SOCK_NONBLOCK, failure, [](int socket) {
                               // Reuse of an address in TIME_WAIT only: SO_REUSEPORT stays off, so a
                               // second server on the same port fails here instead of sharing it.
                               const int on = 1;
                               setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                             });
  // errno is saved before close, which could change it.
  if (listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    close(fd);
    throw std::runtime_error(failure + ": " + std::strerror(error));
  }
  return fd;
}

void HttpServer::start() {
  // A second start while running does nothing.
  if (running()) return;
  const std::size_t descriptors = raiseOpenFileLimit();
  // With 1024 descriptors, 768 connections are allowed; with 200 the difference is 0 and the clamp
  // raises it to 16; with 100000 it is capped at 4096.
  const std::size_t connections =
      std::clamp<std::size_t>(descriptors > ReservedDescriptors ? descriptors - ReservedDescriptors : 0, 16,
                              MaxConnections);
  // Read before the port is taken: a server that cannot speak the TLS it was given does not listen.
  if (speaksTls()) tls_ = readTlsCredentials(options_.tlsCertificate, options_.tlsKey);
  std::vector<MHD_OptionItem> tlsOptions;
  if (tls_) {
    // The library reads these pointers during its run, so the credentials live in tls_; its
    // options take void*, hence the const_cast.
    tlsOptions = {{MHD_OPTION_HTTPS_MEM_CERT, 0, tls_->certificate.data()},
                  {MHD_OPTION_HTTPS_MEM_KEY, 0, tls_->key.data()},
                  {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)}};
  }
  // The terminator of MHD_OPTION_ARRAY; without TLS it is the array's only item.
  tlsOptions.push_back({MHD_OPTION_END, 0, nullptr});
  socket_ = listeningSocket();
  // The callbacks use limits_ and workers_ as soon as the daemon runs, so both exist before it
  // starts.
  limits_ = std::make_unique<ConnectionLimits>(connections);
  workers_ = std::make_unique<WorkerPool>(options_.workers);
  // The library's own connection limit sits 16 above `connections`, so ConnectionLimits::admit
  // reaches ServerFull before the library's limit is hit.
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | (tls_ ? MHD_USE_TLS : 0), 0, &HttpServer::onAccept,
      this, &HttpServer::onRequest, this, MHD_OPTION_LISTEN_SOCKET, socket_, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(connections + 16), MHD_OPTION_CONNECTION_TIMEOUT, IdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, MaxHeadBytes, MHD_OPTION_NOTIFY_COMPLETED, &HttpServer::onRequestDone,
      this, MHD_OPTION_NOTIFY_CONNECTION, &HttpServer::onConnection, this, MHD_OPTION_ARRAY, tlsOptions.data(),
      MHD_OPTION_END);
  if (!daemon_) {
    // The listening socket is the HTTP library's once handed over, also on failure.
    workers_.reset();
    limits_.reset();
    tls_.reset();
    socket_ = -1;
    throw std::runtime_error("cannot serve HTTP on TCP port " + std::to_string(options_.port));
  }
  {
    std::lock_guard lock(watchMutex_);
    // A server restarted after stop needs the flag cleared before the new watcher thread reads it.
    stopping_ = false;
  }
  deadlineWatch_ = std::thread([this] { watchDeadlines(); });
}

// For port 0 this reads the port the system chose from the bound socket.
int HttpServer::port() const { return boundPort(socket_); }

void HttpServer::stop() {
  // stop on a server that is not running, including a second stop, does nothing.
  if (!running()) return;
  {
    std::lock_guard lock(watchMutex_);
    stopping_ = true;
  }
  // The watcher is joined first because it uses limits_, which is reset below.
  watchWake_.notify_all();
  deadlineWatch_.join();
  // The workers finish what they hold and wake its connections; nothing is
  // left waiting aside when the HTTP library stops.
  workers_->stop();
  MHD_stop_daemon(daemon_);  // closes the listening socket too
  daemon_ = nullptr;
  socket_ = -1;
  // The workers and limits are released only after the daemon has stopped, since its callbacks use
  // both.
  workers_.reset();
  limits_.reset();
  tls_.reset();
}

void HttpServer::watchDeadlines() {
  std::unique_lock lock(watchMutex_);
  // wait_for returns true only once stopping_ is set; otherwise a pass runs each second with the
  // mutex held, so stop waits for a running pass to end.
  while (!watchWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
    const std::size_t cut = limits_->cutOverdue();
    // One journal line for each connection the pass closed.
    for (std::size_t i = 0; i < cut; ++i) {
      journal_.refused("request not complete " + std::to_string(ConnectionLimits::RequestDeadline.count()) +
                       " s after the connection opened or its previous answer (connection closed)");
    }
    journal_.closeQuietCauses();
  }
}

MHD_Result HttpServer::onAccept(void* self, const sockaddr* address, socklen_t) {
  auto& server = *static_cast<HttpServer*>(self);
  // MHD_NO makes the library close the accepted socket before any request is read.
  switch (server.limits_->admit(addressText(address))) {
    case ConnectionLimits::Admission::Accepted:
      return MHD_YES;
    case ConnectionLimits::Admission::ServerFull:
      server.journal_.refused("server holds " + std::to_string(server.limits_->maxConnections()) +
                              " connections (new connections closed at once)");
      return MHD_NO;
    case ConnectionLimits::Admission::AddressFull:
      server.journal_.refused("a client address holds " + std::to_string(ConnectionLimits::MaxConnectionsPerAddress) +
                              " connections (its new connections closed at once)");
      return MHD_NO;
  }
  return MHD_NO;
}

void HttpServer::onConnection(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode what) {
  auto& server = *static_cast<HttpServer*>(self);
  // STARTED registers the connection with its address and descriptor (-1 when unknown); any other
  // notification unregisters it.
  if (what == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    server.limits_->opened(connection, clientAddressOf(connection), fd ? fd->connect_fd : -1);
  } else {
    server.limits_->closed(connection);
  }
}

void HttpServer::onRequestDone(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
  // Runs when each request ends, whether answered, refused or failed, and frees its
  // PendingRequest; deleting a null context does nothing.
  delete static_cast<PendingRequest*>(*context);
  *context = nullptr;
  static_cast<HttpServer*>(self)->limits_->answered(connection);
}

MHD_Result HttpServer::onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                 const char*, const char* uploadData, std::size_t* uploadSize, void** context) {
  try {
    return static_cast<HttpServer*>(self)->handleRequest(connection, url, method, uploadData, uploadSize, context);
  } catch (const std::exception&) {
    // An exception from parsing or routing becomes a closed connection instead of leaving the
    // event thread.
    return MHD_NO;  // closes the connection; the server goes on
  }
}

MHD_Result HttpServer::handleRequest(MHD_Connection* connection, const char* url, const char* method,
                                     const char* uploadData, std::size_t* uploadSize, void** context) {
  auto* pending = static_cast<PendingRequest*>(*context);
  // The library calls back first with the head, then once per body chunk, then with a zero upload
  // size when the request is whole, and once more after a resume.
  if (!pending) {
    // The head has arrived: keep what the worker needs, refuse a body
    // announced too large before a byte of it is read.
    pending = new PendingRequest;
    pending->request.method = method;
    pending->request.url = url;
    pending->request.userAgent = headerValue(connection, "User-Agent");
    pending->request.clientAddress = clientAddressOf(connection);
    pending->request.cookies = headerValue(connection, "Cookie");
    *context = pending;
    if (declaredBodyTooLarge(connection)) {
      // The context is stored before the refusal, so onRequestDone still frees it; the body is
      // then not read.
      return send(connection, refusal(MHD_HTTP_CONTENT_TOO_LARGE, kBodyTooLarge, "request body too large"));
    }
    return MHD_YES;
  }
  std::string& body = pending->request.body;
  // A non-zero size is a body chunk; resetting it to 0 tells the library the chunk was taken.
  if (*uploadSize != 0) {
    // A body sent without its length is counted as it comes and dropped once too large.
    if (!pending->bodyTooLarge && body.size() + *uploadSize <= MaxBodyBytes) {
      body.append(uploadData, *uploadSize);
    } else if (!pending->bodyTooLarge) {
      pending->bodyTooLarge = true;
      body = std::string();
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  // The call after a worker's resume: the answer is sent and the request is not counted or routed
  // again.
  if (pending->answer) return send(connection, *pending->answer);
  // The request is whole from here, which limits_ is told before any answer is chosen.
  limits_->requestArrived(connection);
  if (pending->bodyTooLarge) {
    return send(connection, refusal(MHD_HTTP_CONTENT_TOO_LARGE, kBodyTooLarge, "request body too large"));
  }
  // Routing runs on the event thread, so a slow route would hold every connection.
  HttpApplication::Routing routing = application_.route(pending->request);
  if (routing.answer) return send(connection, *routing.answer);
  return dispatch(connection, *pending, routing.queue);
}

MHD_Result HttpServer::dispatch(MHD_Connection* connection, PendingRequest& pending, const std::string& queue) {
  // The connection waits aside while a worker answers; the worker wakes it
  // with the answer, and the request callback is called again to send it.
  MHD_suspend_connection(connection);
  // Requests of one queue wait for each other without holding a worker.
  const bool posted = workers_->post(
      [this, connection, &pending] {
        // Capturing `pending` by reference holds because it is freed only in onRequestDone, which
        // the suspended connection cannot reach before the answer is sent.
        try {
          pending.answer = application_.answer(pending.request);
        } catch (const std::exception&) {
          // Any exception the application lets escape is answered as 500.
          pending.answer = textAnswer(500, "internal error");
        }
        // The answer is stored before the resume, so the next request call finds it and sends it.
        MHD_resume_connection(connection);
      },
      queue);
  if (!posted) {
    // A pool that takes no more jobs gets 503 through the same resume path.
    pending.answer = textAnswer(503, "the server is stopping");
    MHD_resume_connection(connection);
  }
  // MHD_YES keeps the suspended connection open.
  return MHD_YES;
}

HttpAnswer HttpServer::refusal(unsigned status, const std::string& cause, std::string page) {
  // The cause is journaled and the client gets only the short plain-text page.
  journal_.refused(cause);
  return textAnswer(status, std::move(page));
}

}  // namespace qv
