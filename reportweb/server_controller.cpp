/*
 * Answers the web server's HTTP requests: static assets, the login form and its posts, new
 * sessions, and each session's page and CSV download. routeOf classifies a request from method and
 * URL alone. route() answers assets and unknown URLs at once and otherwise names the queue the
 * request waits in; answer() then dispatches to a handler. Session handlers first pass
 * admittedSession, which checks the accounts file's state and the browser-key cookie, then hold a
 * SessionRequest while they work.
 */
#include "server_controller.h"

#include <algorithm>
#include <chrono>

#include "form_body.h"
#include "menu_frame.h"
#include "page_document.h"
#include "service/service.h"
#include "web_session.h"

namespace qv {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
// A session's page URL is "/s/" followed by 32 lowercase hex digits and "/".
constexpr std::string_view kSessionPrefix = "/s/";
constexpr std::size_t kSessionIdLength = 32;
// The name under a session's path of its page's result as a CSV file.
constexpr std::string_view kResultCsv = "result.csv";
constexpr std::string_view kLogIn = "/login";
// The cookie that holds a session's browser key.
constexpr std::string_view kBrowserKeyCookie = "qvsession";
// Logins share one queue: one password check at a time, whatever arrives.
constexpr const char* kLoginQueue = "login";

bool isLowerHex(std::string_view text) {
  // Lowercase only, so an uppercase copy of an id is not routed as the same session.
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

HttpAnswer browserRefused(bool reportPage) { return {403, kHtml, renderBrowserRefusedDocument(reportPage)}; }

HttpAnswer sessionEnded() { return {410, kHtml, renderSessionEndedDocument()}; }

HttpAnswer toLoginPage() { return {303, kHtml, "", "/"}; }

HttpAnswer accountsUnreadable() { return {503, kHtml, renderAccountsUnreadableDocument()}; }

// The values of the browser-key cookie in a Cookie header ("a=1; qvsession=...").
std::vector<std::string> browserKeysOf(std::string_view cookies) {
  std::vector<std::string> keys;
  while (!cookies.empty()) {
    // With no ';' left, find returns npos and min clamps the end to the text's size, so the last
    // pair is taken whole.
    const std::size_t end = std::min(cookies.find(';'), cookies.size());
    std::string_view pair = cookies.substr(0, end);
    // end + 1 skips the ';'; the clamp to size makes the last pair empty the view instead of
    // overrunning it.
    cookies.remove_prefix(std::min(end + 1, cookies.size()));
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    // The name must be followed directly by '=', so a cookie named qvsessionx is not taken; "a=1;
    // qvsession=k1; qvsession=k2" gives {"k1", "k2"}.
    if (pair.starts_with(kBrowserKeyCookie) && pair.substr(kBrowserKeyCookie.size()).starts_with('=')) {
      keys.emplace_back(pair.substr(kBrowserKeyCookie.size() + 1));
    }
  }
  return keys;
}

std::string fieldOf(const FormFields& fields, const std::string& name) {
  const auto found = fields.find(name);
  // An absent field reads as empty, so a form without a name or password is treated like one with
  // empty values.
  return found == fields.end() ? "" : found->second;
}

// Runs one submitted event of the page on view: a menu entry or the page's own.
void runEvent(WebSession& session, const std::string& event) {
  // Splits at the first colon only: "menu:users" gives name menu and argument users, and an event
  // with no colon gets an empty argument.
  const std::size_t colon = event.find(':');
  const std::string name = event.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : event.substr(colon + 1);
  if (name == "menu") {
    // An unknown menu argument opens nothing, and menu events never reach the page's own handler.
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
  // Locks the session's mutex for the object's lifetime, so a second request of the same session
  // waits here.
  explicit SessionRequest(WebSession& session) : session_(session), oneAtATime_(session.requestMutex()) {}
  // The destructor body runs before the lock member is destroyed, so the connections are released
  // while the session is still locked.
  ~SessionRequest() { session_.data().releaseConnections(); }
  SessionRequest(const SessionRequest&) = delete;
  SessionRequest& operator=(const SessionRequest&) = delete;

 private:
  WebSession& session_;
  std::lock_guard<std::mutex> oneAtATime_;
};

}  // namespace

Route routeOf(std::string_view method, std::string_view url) {
  // HEAD is routed like GET.
  const bool get = method == "GET" || method == "HEAD";
  if (get && url == "/") return {Route::Kind::NewSession};
  if (method == "POST" && url == kLogIn) return {Route::Kind::LogIn};
  if (get && url.starts_with(PageAssets::kUrlPrefix)) return {Route::Kind::Asset};
  // Methods other than GET, HEAD and POST, and URLs outside /s/, get a default-constructed Route.
  if ((!get && method != "POST") || !url.starts_with(kSessionPrefix)) return {};
  const std::string_view rest = url.substr(kSessionPrefix.size());
  const std::string_view id = rest.substr(0, kSessionIdLength);
  // An id that is short or has characters outside 0-9a-f is refused before any session lookup.
  if (id.size() != kSessionIdLength || !isLowerHex(id)) return {};
  const std::string_view resource = rest.substr(kSessionIdLength);
  if (resource == "/") return {Route::Kind::Page, std::string(id)};
  // Only "/s/<id>/" and "/s/<id>/result.csv" are session resources; deeper or other paths fall
  // through.
  if (resource.size() > 1 && resource[0] == '/' && resource.substr(1) == kResultCsv) {
    return {Route::Kind::ResultCsv, std::string(id)};
  }
  return {};
}

TIWServerController::TIWServerController(WebSettings settings)
    : settings_(std::move(settings)),
      login_(webAccountsFile(), [](const std::string& line) { logServiceError(AppName, line); }),
      sessions_(settings_),
      sessionEndings_([](const std::string& line) { logServiceError(AppName, line); },
                      {"ending sessions to make room", "ended"}),
      http_({settings_.address, settings_.port, ThreadPoolSize,
             [](const std::string& line) { logServiceError(AppName, line); }, settings_.httpsCertificate,
             settings_.httpsKey},
            *this) {}

void TIWServerController::start() {
  // A second start while running does nothing, so assets are not reloaded under a live server.
  if (running()) return;
  assets_ = PageAssets(settings_.assetsDirectory);  // once per start, not per view
  login_.announce();
  http_.start();
}

void TIWServerController::sweep() {
  sessions_.removeEnded();
  sessionEndings_.closeQuietCauses();
  login_.closeQuietCauses();
}

HttpApplication::Routing TIWServerController::route(const HttpRequest& request) {
  const Route route = routeOf(request.method, request.url);
  switch (route.kind) {
    case Route::Kind::Asset: {
      const PageAssets::File* asset = assets_.find(request.url);
      // Assets are looked up by full URL among the files loaded at start, so a file added later is
      // served only after the next start.
      if (!asset) return {textAnswer(404, "not found")};
      HttpAnswer answer{200, asset->contentType, asset->body};
      // Every page view loads them again otherwise; a day is short enough for
      // an upgrade's new font to arrive.
      answer.cacheControl = "max-age=86400";
      return {answer};
    }
    case Route::Kind::NotFound:
      return {textAnswer(404, "not found")};
    case Route::Kind::LogIn:
      // Login posts carry no session, so all of them are queued under the shared login queue.
      return {std::nullopt, kLoginQueue};
    case Route::Kind::NewSession:
    case Route::Kind::Page:
    case Route::Kind::ResultCsv:
      // Session requests are queued under their session id; answer() does the work.
      return {std::nullopt, route.sessionId};
  }
  return {textAnswer(404, "not found")};
}

HttpAnswer TIWServerController::answer(const HttpRequest& request) {
  // The URL is classified again; Asset and NotFound were already answered by route(), so here they
  // only reach the fallback.
  const Route route = routeOf(request.method, request.url);
  switch (route.kind) {
    case Route::Kind::NewSession: return startPage(request);
    case Route::Kind::LogIn: return logIn(request);
    case Route::Kind::Page: return servePage(request, route.sessionId);
    case Route::Kind::ResultCsv: return serveResultCsv(request, route.sessionId);
    case Route::Kind::Asset:
    case Route::Kind::NotFound: break;
  }
  return textAnswer(404, "not found");
}

HttpAnswer TIWServerController::IWServerControllerBaseNewSession(const HttpRequest& request,
                                                                 std::optional<WebSession::Login> login) {
  const std::string browserKey = login ? login->browserKey : "";
  const SessionStore::Created created = sessions_.create(request.clientAddress, std::move(login));
  // The session is still created; the store ended another session to make room, and that is
  // logged.
  if (created.ended == SessionStore::Ended::StoreFull) {
    sessionEndings_.refused("server holds " + std::to_string(SessionStore::MaxSessions) +
                            " sessions (the least recently used session of the address that holds the most ends)");
  }
  HttpAnswer answer{303, kHtml, "", "/s/" + created.session->id() + "/"};
  // The browser-key cookie is set only for a logged-in session; without accounts there is no key
  // to send.
  if (!browserKey.empty()) answer.headers.emplace_back("Set-Cookie", sessionCookie(created.session->id(), browserKey));
  return answer;
}

HttpAnswer TIWServerController::startPage(const HttpRequest& request) {
  if (!browserAccepted(browserFamilyOf(request.userAgent), BrowserSupport::Application)) return browserRefused(false);
  // No accounts opens a session straight away, some accounts show the login form, and an
  // unreadable file gives 503.
  switch (login_.accounts()->state) {
    case WebLogin::Accounts::State::None: return IWServerControllerBaseNewSession(request);
    case WebLogin::Accounts::State::Some: return {200, kHtml, renderLoginDocument(settings_)};
    case WebLogin::Accounts::State::Unreadable: break;
  }
  return accountsUnreadable();
}

HttpAnswer TIWServerController::logIn(const HttpRequest& request) {
  if (!browserAccepted(browserFamilyOf(request.userAgent), BrowserSupport::Application)) return browserRefused(false);
  const FormFields fields = parseFormBody(request.body);
  const WebLogin::Attempt attempt =
      login_.logIn(fieldOf(fields, "name"), fieldOf(fields, "password"), request.clientAddress);
  switch (attempt.outcome) {
    case WebLogin::Attempt::Outcome::LoggedIn:
      return IWServerControllerBaseNewSession(request, WebSession::Login{attempt.account, newSessionId()});
    case WebLogin::Attempt::Outcome::Refused:
      return {403, kHtml, renderLoginDocument(settings_, "帳號或密碼不正確。")};
    case WebLogin::Attempt::Outcome::Throttled: {
      // Rounded up so the browser never retries too early: a wait of 2.3 s is reported as 3
      // seconds.
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(attempt.wait).count();
      HttpAnswer answer{429, kHtml,
                        renderLoginDocument(settings_, "登入失敗次數過多，請於 " + std::to_string(seconds) +
                                                           " 秒後再試。")};
      answer.headers.emplace_back("Retry-After", std::to_string(seconds));
      return answer;
    }
    // Unavailable falls through to startPage, which opens a session when there are no accounts or
    // answers 503 when the file is unreadable.
    case WebLogin::Attempt::Outcome::Unavailable: break;
  }
  // No account to log into (the start page opens a session), or none readable.
  return startPage(request);
}

std::string TIWServerController::sessionCookie(const std::string& sessionId, const std::string& browserKey) const {
  // The Path is the session's own URL, so each session's key goes only with its own requests; an
  // empty key adds Max-Age=0, which deletes the cookie, and Secure is added only when the server
  // speaks TLS.
  return std::string(kBrowserKeyCookie) + "=" + browserKey + "; Path=/s/" + sessionId + "/; HttpOnly; SameSite=Strict" +
         (browserKey.empty() ? "; Max-Age=0" : "") + (http_.speaksTls() ? "; Secure" : "");
}

std::shared_ptr<WebSession> TIWServerController::admittedSession(const HttpRequest& request,
                                                                 const std::string& sessionId, HttpAnswer& refusal) {
  const auto accounts = login_.accounts();
  // The accounts state is checked first, so an unreadable file refuses every session request with
  // 503.
  if (accounts->state == WebLogin::Accounts::State::Unreadable) {
    refusal = accountsUnreadable();
    return nullptr;
  }
  const bool loginNeeded = accounts->state == WebLogin::Accounts::State::Some;
  // The session must match one of the browser keys the cookie header carries.
  auto session = sessions_.find(sessionId, browserKeysOf(request.cookies));
  if (!session) {
    // Without accounts an unknown session gives 410 rather than a redirect to login.
    refusal = loginNeeded ? toLoginPage() : sessionEnded();
    return nullptr;
  }
  if (loginNeeded) {
    const WebAccount* account = session->login() ? accounts->find(session->login()->account.name) : nullptr;
    // The account is looked up again on each request; if it was removed or its record differs from
    // the one logged in, the session is removed and the browser is sent to login.
    if (!account || *account != session->login()->account) {
      sessions_.remove(sessionId);
      refusal = toLoginPage();
      return nullptr;
    }
  }
  return session;
}

HttpAnswer TIWServerController::logOut(const WebSession& session) {
  sessions_.remove(session.id());
  HttpAnswer answer = toLoginPage();
  // An empty key expires the browser's cookie for this session's path.
  answer.headers.emplace_back("Set-Cookie", sessionCookie(session.id(), ""));
  return answer;
}

HttpAnswer TIWServerController::serveResultCsv(const HttpRequest& request, const std::string& sessionId) {
  HttpAnswer refusal;
  const auto session = admittedSession(request, sessionId, refusal);
  if (!session) return refusal;
  // Admission runs before the lock, so a refused request never waits on the session's mutex.
  SessionRequest serving(*session);
  if (!browserAccepted(browserFamilyOf(request.userAgent), BrowserSupport::ReportPages)) return browserRefused(true);
  try {
    auto download = session->pageOnView().csvDownload();
    // nullopt covers pages without a result and hidden grids, both answered 404.
    if (!download) return textAnswer(404, "the page on view has no result");
    return {200, "text/csv; charset=utf-8", std::move(download->text), "", std::move(download->fileName)};
  } catch (const std::exception& error) {
    return textAnswer(500, error.what());
  }
}

HttpAnswer TIWServerController::servePage(const HttpRequest& request, const std::string& sessionId) {
  HttpAnswer refusal;
  const auto session = admittedSession(request, sessionId, refusal);
  if (!session) return refusal;
  SessionRequest serving(*session);
  const BrowserFamily family = browserFamilyOf(request.userAgent);
  // Checked against the page on view before any event runs.
  if (!browserAccepted(family, session->pageOnView().browserSupport())) return browserRefused(true);
  if (request.method == "POST") {
    try {
      const FormFields fields = parseFormBody(request.body);
      // The logout event counts only for a logged-in session; otherwise it goes to the page like
      // any other event.
      if (session->login() && fieldOf(fields, "event") == TframMenu::kLogoutEvent) return logOut(*session);
      // Fields are applied before the event runs, so the event sees the values the form submitted.
      session->pageOnView().applyFields(fields);
      if (const auto event = fields.find("event"); event != fields.end()) runEvent(*session, event->second);
    } catch (const std::exception& error) {
      // A failing field or event does not fail the request: its message becomes the session's
      // alert and the page is rendered as usual.
      session->setAlert(error.what());
    }
  }
  // The page now on view may be one that this browser is not served.
  HttpAnswer answer = browserAccepted(family, session->pageOnView().browserSupport())
                          ? HttpAnswer{200, kHtml, renderPageDocument(*session)}
                          : browserRefused(true);
  // Released pages are freed only after the document has been rendered.
  session->freeReleasedPages();
  return answer;
}

}  // namespace qv
