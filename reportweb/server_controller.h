#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http_server.h"
#include "page_assets.h"
#include "refusal_journal.h"
#include "session_store.h"
#include "web_login.h"
#include "web_settings.h"

namespace qv {

// What a request path asks for. Sessions are tracked in the URL: a session's
// page on view is "/s/<id>/", its result as a CSV file "/s/<id>/result.csv",
// where <id> is 32 lower-case hex digits.
struct Route {
  enum class Kind {
    NewSession,  // GET or HEAD "/": a new session, sent on to its page (with accounts: the login page)
    LogIn,       // POST "/login": a name and password, and a new session when they fit
    Page,        // the page on view: GET or HEAD shows it, POST submits its form first
    ResultCsv,   // the page on view's result as a CSV file
    Asset,       // GET or HEAD of a file the pages load, below "/assets/"
    NotFound,
  };
  Kind kind = Kind::NotFound;
  std::string sessionId = {};  // of Page and ResultCsv

  bool operator==(const Route&) const = default;
};
Route routeOf(std::string_view method, std::string_view url);

// The web application above the HTTP layer (`TIWServerController`, whose
// settings are the constants below): sessions, their pages and downloads,
// and the browsers it serves. Requests of one session run one at a time,
// and every error of a page's handler is shown as an alert on the page on
// view.
//
// Once the account file holds an account (WebLogin), a session begins only
// with a login, and every request of a session must bring the cookie of the
// browser that logged in (HttpOnly, SameSite=Strict, for the session's path
// alone; Secure with HTTPS): a request without it, of an ended session, or
// of an account that has changed since the login (removed, a new password,
// other clients) is sent to the login page. Logins run one at a time.
class TIWServerController : public HttpApplication {
 public:
  static constexpr const char* AppName = "quorvellogweb";
  static constexpr const char* Description = "quorvel syslog Web ";
  static constexpr std::size_t ThreadPoolSize = 32;

  explicit TIWServerController(WebSettings settings);
  TIWServerController(const TIWServerController&) = delete;
  TIWServerController& operator=(const TIWServerController&) = delete;

  // Listens on the configured port (an error when it cannot, also when
  // another server has it) and serves on threads of its own.
  void start();
  void stop() { http_.stop(); }
  bool running() const { return http_.running(); }
  // The TCP port listened on (the one the system chose when the setting is 0).
  int port() const { return http_.port(); }

  SessionStore& sessions() { return sessions_; }
  // Frees the sessions whose time is up and journals the end of a quiet
  // episode of ending sessions to make room; called now and then.
  void sweep();

  Routing route(const HttpRequest& request) override;
  HttpAnswer answer(const HttpRequest& request) override;

 private:
  // `IWServerControllerBaseNewSession`: a new session on the home page (with
  // accounts: only after a login), sent on to it.
  HttpAnswer IWServerControllerBaseNewSession(const HttpRequest& request,
                                              std::optional<WebSession::Login> login = std::nullopt);
  HttpAnswer startPage(const HttpRequest& request);
  HttpAnswer logIn(const HttpRequest& request);
  // The session a request names, when that request may use it; otherwise
  // nullptr and the answer for it.
  std::shared_ptr<WebSession> admittedSession(const HttpRequest& request, const std::string& sessionId,
                                              HttpAnswer& refusal);
  HttpAnswer logOut(const WebSession& session);
  // The cookie that binds a session to its browser; an empty key removes it.
  std::string sessionCookie(const std::string& sessionId, const std::string& browserKey) const;
  HttpAnswer servePage(const HttpRequest& request, const std::string& sessionId);
  HttpAnswer serveResultCsv(const HttpRequest& request, const std::string& sessionId);

  WebSettings settings_;
  WebLogin login_;
  SessionStore sessions_;
  // A full session table turns nobody away: it ends sessions to make room.
  RefusalJournal sessionEndings_;
  PageAssets assets_;
  // Last: it stops (its workers finish) before what they use is destroyed.
  HttpServer http_;
};

}  // namespace qv
