#include "server_controller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "form_body.h"
#include "menu_frame.h"
#include "page_document.h"
#include "service/service.h"
#include "report_page.h"
#include "web_session.h"

namespace qv {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr std::string_view kSessionPrefix = "/s/";
constexpr std::size_t kSessionIdLength = 32;

}  // namespace

// A request as the event thread collected it, then its answer from a worker.
struct TIWServerController::PendingRequest {
  std::string method;
  std::string url;
  std::string userAgent;
  std::string clientAddress;
  std::string body;
  bool bodyTooLarge = false;
  std::optional<HttpAnswer> answer;
};

namespace {

std::string headerValue(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? value : "";
}

std::string clientAddressOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return info && info->client_addr ? addressText(info->client_addr) : "";
}

// The name under a session's path of its page's result as a CSV file.
constexpr std::string_view kResultCsv = "result.csv";

// The identifier in "/s/<32 hex digits>/" (the page on view) or
// "/s/<32 hex digits>/result.csv" (its result), or nothing for any other path.
std::optional<std::string> sessionIdOf(std::string_view url) {
  if (!url.starts_with(kSessionPrefix) || url.size() < kSessionPrefix.size() + kSessionIdLength + 1) return std::nullopt;
  const std::string_view resource = url.substr(kSessionPrefix.size() + kSessionIdLength);
  if (resource != "/" && resource.substr(1) != kResultCsv) return std::nullopt;
  const std::string_view id = url.substr(kSessionPrefix.size(), kSessionIdLength);
  const bool hex = std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  return hex ? std::optional<std::string>(id) : std::nullopt;
}

bool declaredBodyTooLarge(MHD_Connection* connection) {
  const std::string length = headerValue(connection, "Content-Length");
  if (length.empty()) return false;
  unsigned long long bytes = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
  return error != std::errc() || bytes > TIWServerController::MaxBodyBytes;
}

HttpAnswer textAnswer(unsigned status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text), ""}; }

MHD_Result send(MHD_Connection* connection, const HttpAnswer& answer) {
  MHD_Response* response =
      MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  if (!answer.contentType.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
  if (!answer.location.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, answer.location.c_str());
  if (!answer.cacheControl.empty()) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, answer.cacheControl.c_str());
  }
  if (!answer.attachmentName.empty()) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_DISPOSITION,
                            ("attachment; filename=\"" + answer.attachmentName + "\"").c_str());
  }
  const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
  MHD_destroy_response(response);
  return queued;
}

void refuseBrowser(HttpAnswer& answer, bool reportPage) {
  answer = {403, kHtml, renderBrowserRefusedDocument(reportPage), ""};
}

// Runs one submitted event of the page on view: a menu entry or the page's own.
void runEvent(WebSession& session, const std::string& event) {
  const std::size_t colon = event.find(':');
  const std::string name = event.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : event.substr(colon + 1);
  if (name == "menu") {
    if (const auto page = TframMenu::pageOf(argument)) TframMenu::OpenPage(session, page);
    return;
  }
  session.pageOnView().handleEvent(name, argument);
}

// The day files of a session are opened per request: between requests a
// session holds no descriptor, however many sessions there are.
class ReleaseConnectionsAfterRequest {
 public:
  explicit ReleaseConnectionsAfterRequest(WebSession& session) : session_(session) {}
  ~ReleaseConnectionsAfterRequest() { session_.data().releaseConnections(); }
  ReleaseConnectionsAfterRequest(const ReleaseConnectionsAfterRequest&) = delete;
  ReleaseConnectionsAfterRequest& operator=(const ReleaseConnectionsAfterRequest&) = delete;

 private:
  WebSession& session_;
};

}  // namespace

std::size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 1 << 30));
}

TIWServerController::TIWServerController(WebSettings settings)
    : settings_(std::move(settings)),
      sessions_(settings_),
      journal_([](const std::string& line) { logServiceError(AppName, line); }),
      sessionEndings_([](const std::string& line) { logServiceError(AppName, line); },
                      {"ending sessions to make room", "ended"}) {}

TIWServerController::~TIWServerController() { stop(); }

int TIWServerController::listeningSocket(const WebSettings& settings) {
  sockaddr_storage address{};
  socklen_t length = 0;
  const std::string text = settings.address.empty() ? "0.0.0.0" : settings.address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(settings.port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(settings.port));
    length = sizeof *v6;
  } else {
    throw std::invalid_argument("no IP address: " + text);
  }
  const std::string failure = "cannot listen on TCP port " + std::to_string(settings.port) +
                              (settings.address.empty() ? "" : " of " + settings.address) + ": ";
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(failure + std::strerror(errno));
  // Reuse of an address in TIME_WAIT only: SO_REUSEPORT stays off, so a
  // second server on the same port fails here instead of sharing it.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    close(fd);
    throw std::runtime_error(failure + std::strerror(error));
  }
  return fd;
}

void TIWServerController::start() {
  if (running()) return;
  assets_ = PageAssets(settings_.assetsDirectory);  // once per start, not per view
  const std::size_t descriptors = raiseOpenFileLimit();
  const std::size_t connections =
      std::clamp<std::size_t>(descriptors > ReservedDescriptors ? descriptors - ReservedDescriptors : 0, 16,
                              MaxConnections);
  socket_ = listeningSocket(settings_);
  limits_ = std::make_unique<ConnectionLimits>(connections);
  workers_ = std::make_unique<WorkerPool>(ThreadPoolSize);
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, &TIWServerController::onAccept, this,
      &TIWServerController::onRequest, this, MHD_OPTION_LISTEN_SOCKET, socket_, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(connections + 16), MHD_OPTION_CONNECTION_TIMEOUT, IdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, MaxHeadBytes, MHD_OPTION_NOTIFY_COMPLETED,
      &TIWServerController::onRequestDone, this, MHD_OPTION_NOTIFY_CONNECTION, &TIWServerController::onConnection,
      this, MHD_OPTION_END);
  if (!daemon_) {
    // The listening socket is the HTTP layer's once handed over, also on failure.
    workers_.reset();
    limits_.reset();
    socket_ = -1;
    throw std::runtime_error("cannot serve HTTP on TCP port " + std::to_string(settings_.port));
  }
  {
    std::lock_guard lock(watchMutex_);
    stopping_ = false;
  }
  deadlineWatch_ = std::thread([this] { watchDeadlines(); });
}

int TIWServerController::port() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (socket_ < 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

void TIWServerController::stop() {
  if (!running()) return;
  {
    std::lock_guard lock(watchMutex_);
    stopping_ = true;
  }
  watchWake_.notify_all();
  deadlineWatch_.join();
  // The workers finish what they hold and wake its connections; nothing is
  // left waiting aside when the HTTP layer stops.
  workers_->stop();
  MHD_stop_daemon(daemon_);  // closes the listening socket too
  daemon_ = nullptr;
  socket_ = -1;
  workers_.reset();
  limits_.reset();
}

void TIWServerController::watchDeadlines() {
  std::unique_lock lock(watchMutex_);
  while (!watchWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
    const std::size_t cut = limits_->cutOverdue();
    for (std::size_t i = 0; i < cut; ++i) {
      journal_.refused("request not complete " + std::to_string(ConnectionLimits::RequestDeadline.count()) +
                       " s after the connection opened or its previous answer (connection closed)");
    }
    journal_.closeQuietCauses();
    sessionEndings_.closeQuietCauses();
  }
}

MHD_Result TIWServerController::onAccept(void* self, const sockaddr* address, socklen_t) {
  auto& server = *static_cast<TIWServerController*>(self);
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

void TIWServerController::onConnection(void* self, MHD_Connection* connection, void**,
                                       MHD_ConnectionNotificationCode what) {
  auto& server = *static_cast<TIWServerController*>(self);
  if (what == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    server.limits_->opened(connection, clientAddressOf(connection), fd ? fd->connect_fd : -1);
  } else {
    server.limits_->closed(connection);
  }
}

void TIWServerController::onRequestDone(void* self, MHD_Connection* connection, void** context,
                                        MHD_RequestTerminationCode) {
  delete static_cast<PendingRequest*>(*context);
  *context = nullptr;
  static_cast<TIWServerController*>(self)->limits_->answered(connection);
}

MHD_Result TIWServerController::onRequest(void* self, MHD_Connection* connection, const char* url,
                                          const char* method, const char*, const char* uploadData,
                                          std::size_t* uploadSize, void** context) {
  try {
    return static_cast<TIWServerController*>(self)->handleRequest(connection, url, method, uploadData, uploadSize,
                                                                  context);
  } catch (const std::exception&) {
    return MHD_NO;  // closes the connection; the server goes on
  }
}

MHD_Result TIWServerController::handleRequest(MHD_Connection* connection, const char* url, const char* method,
                                              const char* uploadData, std::size_t* uploadSize, void** context) {
  auto* request = static_cast<PendingRequest*>(*context);
  if (!request) {
    // The head has arrived: keep what the worker needs, refuse a body
    // announced too large before a byte of it is read.
    request = new PendingRequest;
    request->method = method;
    request->url = url;
    request->userAgent = headerValue(connection, "User-Agent");
    request->clientAddress = clientAddressOf(connection);
    *context = request;
    if (declaredBodyTooLarge(connection)) {
      return send(connection, refusal(MHD_HTTP_CONTENT_TOO_LARGE, "request body over 64 KiB (413)",
                                      "request body too large"));
    }
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    // A body sent without its length is counted as it comes and dropped once too large.
    if (!request->bodyTooLarge && request->body.size() + *uploadSize <= MaxBodyBytes) {
      request->body.append(uploadData, *uploadSize);
    } else if (!request->bodyTooLarge) {
      request->bodyTooLarge = true;
      request->body = std::string();
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  if (request->answer) return send(connection, *request->answer);
  limits_->requestArrived(connection);
  if (request->bodyTooLarge) {
    return send(connection, refusal(MHD_HTTP_CONTENT_TOO_LARGE, "request body over 64 KiB (413)",
                                    "request body too large"));
  }
  const bool get = request->method == "GET" || request->method == "HEAD";
  if (get && request->url.starts_with(PageAssets::kUrlPrefix)) {
    const PageAssets::File* asset = assets_.find(request->url);
    if (!asset) return send(connection, textAnswer(404, "not found"));
    HttpAnswer answer{200, asset->contentType, asset->body};
    // Every page view loads them again otherwise; a day is short enough for
    // an upgrade's new font to arrive.
    answer.cacheControl = "max-age=86400";
    return send(connection, answer);
  }
  if ((get && request->url == "/") || ((get || request->method == "POST") && sessionIdOf(request->url))) {
    return dispatch(connection, *request);
  }
  return send(connection, textAnswer(404, "not found"));
}

MHD_Result TIWServerController::dispatch(MHD_Connection* connection, PendingRequest& request) {
  // The connection waits aside while a worker runs the page; the worker
  // wakes it with the answer, and this handler is called again to send it.
  MHD_suspend_connection(connection);
  // Requests of one session wait for each other without holding a worker.
  const bool posted = workers_->post(
      [this, connection, &request] {
        try {
          request.answer = answer(request);
        } catch (const std::exception&) {
          request.answer = textAnswer(500, "internal error");
        }
        MHD_resume_connection(connection);
      },
      sessionIdOf(request.url).value_or(""));
  if (!posted) {
    request.answer = textAnswer(503, "the server is stopping");
    MHD_resume_connection(connection);
  }
  return MHD_YES;
}

HttpAnswer TIWServerController::refusal(unsigned status, const std::string& cause, std::string page) {
  journal_.refused(cause);
  return textAnswer(status, std::move(page));
}

HttpAnswer TIWServerController::answer(const PendingRequest& request) {
  if (const auto id = sessionIdOf(request.url)) {
    return request.url.ends_with(kResultCsv) ? serveResultCsv(request, *id) : servePage(request, *id);
  }
  return IWServerControllerBaseNewSession(request);
}

HttpAnswer TIWServerController::IWServerControllerBaseNewSession(const PendingRequest& request) {
  HttpAnswer answer;
  if (!browserAccepted(browserFamilyOf(request.userAgent), BrowserSupport::Application)) {
    refuseBrowser(answer, false);
    return answer;
  }
  const SessionStore::Created created = sessions_.create(request.clientAddress);
  if (created.ended == SessionStore::Ended::StoreFull) {
    sessionEndings_.refused("server holds " + std::to_string(SessionStore::MaxSessions) +
                            " sessions (the least recently used session of the address that holds the most ends)");
  }
  return {303, kHtml, "", "/s/" + created.session->id() + "/"};
}

HttpAnswer TIWServerController::serveResultCsv(const PendingRequest& request, const std::string& sessionId) {
  HttpAnswer answer;
  const auto session = sessions_.find(sessionId);
  if (!session) return {410, kHtml, renderSessionEndedDocument(), ""};
  std::lock_guard oneRequestAtATime(session->requestMutex());
  ReleaseConnectionsAfterRequest release(*session);
  if (!browserAccepted(browserFamilyOf(request.userAgent), BrowserSupport::ReportPages)) {
    refuseBrowser(answer, true);
    return answer;
  }
  auto* page = dynamic_cast<ReportPage*>(&session->pageOnView());
  try {
    auto download = page ? page->csvDownload() : std::nullopt;
    if (!download) return textAnswer(404, "the page on view has no result");
    answer = {200, "text/csv; charset=utf-8", std::move(download->text), "", std::move(download->fileName)};
  } catch (const std::exception& error) {
    answer = textAnswer(500, error.what());
  }
  return answer;
}

HttpAnswer TIWServerController::servePage(const PendingRequest& request, const std::string& sessionId) {
  HttpAnswer answer;
  const auto session = sessions_.find(sessionId);
  if (!session) return {410, kHtml, renderSessionEndedDocument(), ""};
  std::lock_guard oneRequestAtATime(session->requestMutex());
  ReleaseConnectionsAfterRequest release(*session);
  const BrowserFamily family = browserFamilyOf(request.userAgent);
  if (!browserAccepted(family, session->pageOnView().browserSupport())) {
    refuseBrowser(answer, true);
    return answer;
  }
  if (request.method == "POST") {
    try {
      const FormFields fields = parseFormBody(request.body);
      session->pageOnView().applyFields(fields);
      if (const auto event = fields.find("event"); event != fields.end()) runEvent(*session, event->second);
    } catch (const std::exception& error) {
      session->setAlert(error.what());
    }
  }
  // The page now on view may be one that this browser is not served.
  if (browserAccepted(family, session->pageOnView().browserSupport())) {
    answer = {200, kHtml, renderPageDocument(*session), ""};
  } else {
    refuseBrowser(answer, true);
  }
  session->freeReleasedPages();
  return answer;
}

}  // namespace qv
