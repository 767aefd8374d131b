#include "server_controller.h"

#include <stdexcept>

#include "menu_frame.h"
#include "page_document.h"
#include "text_file.h"
#include "web_session.h"

namespace qv {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
// Short, so idle browsers cannot hold the whole pool.
constexpr time_t kKeepAliveSeconds = 2;

BrowserFamily familyOf(const httplib::Request& request) {
  return browserFamilyOf(request.get_header_value("User-Agent"));
}

void refuse(httplib::Response& response, bool reportPage) {
  response.status = 403;
  response.set_content(renderBrowserRefusedDocument(reportPage), kHtml);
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

}  // namespace

TIWServerController::TIWServerController(WebSettings settings)
    : settings_(std::move(settings)), sessions_(settings_) {}

TIWServerController::~TIWServerController() { stop(); }

void TIWServerController::routes() {
  server_->Get("/", [this](const httplib::Request& request, httplib::Response& response) {
    IWServerControllerBaseNewSession(request, response);
  });
  server_->Get(R"(/s/([0-9a-f]{32})/)", [this](const httplib::Request& request, httplib::Response& response) {
    servePage(request, response, false);
  });
  server_->Post(R"(/s/([0-9a-f]{32})/)", [this](const httplib::Request& request, httplib::Response& response) {
    servePage(request, response, true);
  });
  // Read once per start, not on every page view.
  server_->Get("/assets/logo.jpg", [logo = readWholeFile(settings_.assetsDirectory / "logo.jpg")](
                                       const httplib::Request&, httplib::Response& response) {
    if (!logo) {
      response.status = 404;
      return;
    }
    response.set_content(*logo, "image/jpeg");
  });
  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("internal error", "text/plain");
      });
}

void TIWServerController::IWServerControllerBaseNewSession(const httplib::Request& request,
                                                           httplib::Response& response) {
  if (!browserAccepted(familyOf(request), BrowserSupport::Application)) return refuse(response, false);
  const auto session = sessions_.create();
  response.set_redirect("/s/" + session->id() + "/", 303);
}

void TIWServerController::servePage(const httplib::Request& request, httplib::Response& response, bool submitted) {
  const auto session = sessions_.find(request.matches[1]);
  if (!session) {
    response.status = 410;
    response.set_content(renderSessionEndedDocument(), kHtml);
    return;
  }
  std::lock_guard oneRequestAtATime(session->requestMutex());
  if (!browserAccepted(familyOf(request), session->pageOnView().browserSupport())) return refuse(response, true);
  if (submitted) {
    try {
      FormFields fields;
      for (const auto& [name, value] : request.params) fields[name] = value;
      session->pageOnView().applyFields(fields);
      if (const auto event = fields.find("event"); event != fields.end()) runEvent(*session, event->second);
    } catch (const std::exception& error) {
      session->setAlert(error.what());
    }
  }
  // The page now on view may be one that this browser is not served.
  if (browserAccepted(familyOf(request), session->pageOnView().browserSupport())) {
    response.set_content(renderPageDocument(*session), kHtml);
  } else {
    refuse(response, true);
  }
  session->freeReleasedPages();
}

void TIWServerController::start() {
  if (running()) return;
  server_ = std::make_unique<httplib::Server>();
  server_->new_task_queue = [] { return new httplib::ThreadPool(ThreadPoolSize); };
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_keep_alive_max_count(100);
  server_->set_read_timeout(10);
  server_->set_write_timeout(10);
  routes();
  if (!server_->bind_to_port("0.0.0.0", settings_.port)) {
    server_.reset();
    throw std::runtime_error("cannot listen on TCP port " + std::to_string(settings_.port));
  }
  listener_ = std::thread([this] { server_->listen_after_bind(); });
}

void TIWServerController::stop() {
  if (!running()) return;
  server_->stop();
  listener_.join();
  server_.reset();
}

}  // namespace qv
