#include "server_controller.h"

#include <algorithm>

#include "form_body.h"
#include "menu_frame.h"
#include "page_document.h"
#include "service/service.h"
#include "web_session.h"

namespace qv {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr std::string_view kSessionPrefix = "/s/";
constexpr std::size_t kSessionIdLength = 32;
// The name under a session's path of its page's result as a CSV file.
constexpr std::string_view kResultCsv = "result.csv";

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

HttpAnswer browserRefused(bool reportPage) { return {403, kHtml, renderBrowserRefusedDocument(reportPage)}; }

HttpAnswer sessionEnded() { return {410, kHtml, renderSessionEndedDocument()}; }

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

// A request of a session: one at a time, and the day files it opened are
// released when it has been answered, so between requests a session holds no
// descriptor, however many sessions there are.
class SessionRequest {
 public:
  explicit SessionRequest(WebSession& session) : session_(session), oneAtATime_(session.requestMutex()) {}
  ~SessionRequest() { session_.data().releaseConnections(); }
  SessionRequest(const SessionRequest&) = delete;
  SessionRequest& operator=(const SessionRequest&) = delete;

 private:
  WebSession& session_;
  std::lock_guard<std::mutex> oneAtATime_;
};

}  // namespace

Route routeOf(std::string_view method, std::string_view url) {
  const bool get = method == "GET" || method == "HEAD";
  if (get && url == "/") return {Route::Kind::NewSession};
  if (get && url.starts_with(PageAssets::kUrlPrefix)) return {Route::Kind::Asset};
  if ((!get && method != "POST") || !url.starts_with(kSessionPrefix)) return {};
  const std::string_view rest = url.substr(kSessionPrefix.size());
  const std::string_view id = rest.substr(0, kSessionIdLength);
  if (id.size() != kSessionIdLength || !isLowerHex(id)) return {};
  const std::string_view resource = rest.substr(kSessionIdLength);
  if (resource == "/") return {Route::Kind::Page, std::string(id)};
  if (resource.size() > 1 && resource[0] == '/' && resource.substr(1) == kResultCsv) {
    return {Route::Kind::ResultCsv, std::string(id)};
  }
  return {};
}

TIWServerController::TIWServerController(WebSettings settings)
    : settings_(std::move(settings)),
      sessions_(settings_),
      sessionEndings_([](const std::string& line) { logServiceError(AppName, line); },
                      {"ending sessions to make room", "ended"}),
      http_({settings_.address, settings_.port, ThreadPoolSize,
             [](const std::string& line) { logServiceError(AppName, line); }},
            *this) {}

void TIWServerController::start() {
  if (running()) return;
  assets_ = PageAssets(settings_.assetsDirectory);  // once per start, not per view
  http_.start();
}

void TIWServerController::sweep() {
  sessions_.removeEnded();
  sessionEndings_.closeQuietCauses();
}

HttpApplication::Routing TIWServerController::route(const HttpRequest& request) {
  const Route route = routeOf(request.method, request.url);
  switch (route.kind) {
    case Route::Kind::Asset: {
      const PageAssets::File* asset = assets_.find(request.url);
      if (!asset) return {textAnswer(404, "not found")};
      HttpAnswer answer{200, asset->contentType, asset->body};
      // Every page view loads them again otherwise; a day is short enough for
      // an upgrade's new font to arrive.
      answer.cacheControl = "max-age=86400";
      return {answer};
    }
    case Route::Kind::NotFound:
      return {textAnswer(404, "not found")};
    case Route::Kind::NewSession:
    case Route::Kind::Page:
    case Route::Kind::ResultCsv:
      return {std::nullopt, route.sessionId};
  }
  return {textAnswer(404, "not found")};
}

HttpAnswer TIWServerController::answer(const HttpRequest& request) {
  const Route route = routeOf(request.method, request.url);
  switch (route.kind) {
    case Route::Kind::NewSession: return IWServerControllerBaseNewSession(request);
    case Route::Kind::Page: return servePage(request, route.sessionId);
    case Route::Kind::ResultCsv: return serveResultCsv(request, route.sessionId);
    case Route::Kind::Asset:
    case Route::Kind::NotFound: break;
  }
  return textAnswer(404, "not found");
}

HttpAnswer TIWServerController::IWServerControllerBaseNewSession(const HttpRequest& request) {
  if (!browserAccepted(browserFamilyOf(request.userAgent), BrowserSupport::Application)) return browserRefused(false);
  const SessionStore::Created created = sessions_.create(request.clientAddress);
  if (created.ended == SessionStore::Ended::StoreFull) {
    sessionEndings_.refused("server holds " + std::to_string(SessionStore::MaxSessions) +
                            " sessions (the least recently used session of the address that holds the most ends)");
  }
  return {303, kHtml, "", "/s/" + created.session->id() + "/"};
}

HttpAnswer TIWServerController::serveResultCsv(const HttpRequest& request, const std::string& sessionId) {
  const auto session = sessions_.find(sessionId);
  if (!session) return sessionEnded();
  SessionRequest serving(*session);
  if (!browserAccepted(browserFamilyOf(request.userAgent), BrowserSupport::ReportPages)) return browserRefused(true);
  try {
    auto download = session->pageOnView().csvDownload();
    if (!download) return textAnswer(404, "the page on view has no result");
    return {200, "text/csv; charset=utf-8", std::move(download->text), "", std::move(download->fileName)};
  } catch (const std::exception& error) {
    return textAnswer(500, error.what());
  }
}

HttpAnswer TIWServerController::servePage(const HttpRequest& request, const std::string& sessionId) {
  const auto session = sessions_.find(sessionId);
  if (!session) return sessionEnded();
  SessionRequest serving(*session);
  const BrowserFamily family = browserFamilyOf(request.userAgent);
  if (!browserAccepted(family, session->pageOnView().browserSupport())) return browserRefused(true);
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
  HttpAnswer answer = browserAccepted(family, session->pageOnView().browserSupport())
                          ? HttpAnswer{200, kHtml, renderPageDocument(*session)}
                          : browserRefused(true);
  session->freeReleasedPages();
  return answer;
}

}  // namespace qv
