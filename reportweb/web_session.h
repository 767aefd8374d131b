#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "user_session.h"
#include "web_accounts.h"
#include "web_page.h"
#include "web_settings.h"

namespace qv {

// One browser session: its data module, its pages (the page on view is the
// last), and the message of an error to show as an alert. Requests of one
// session run one at a time under requestMutex().
//
// A session that began with a login belongs to its account, as the account
// was then, and to the browser that logged in: that browser holds its key
// (a cookie), and a request without it finds no session. It shows only the
// clients the account may see.
class WebSession {
 public:
  struct Login {
    WebAccount account;
    std::string browserKey;
  };

  WebSession(std::string id, const WebSettings& settings, std::optional<Login> login = std::nullopt);

  const std::string& id() const { return id_; }
  const std::optional<Login>& login() const { return login_; }
  // Whether a request that brings these keys comes from the session's
  // browser (always, for a session without a login); compared in constant time.
  bool boundTo(const std::vector<std::string>& browserKeys) const;
  // Whether the session may see the reports of `client`; and the entries of
  // a client list that it may see, in their order.
  bool mayOpenClient(std::string_view client) const;
  std::vector<std::string> clientsShown(std::vector<std::string> clients) const;
  const WebSettings& settings() const { return settings_; }
  TIWUserSession& data() { return data_; }
  std::mutex& requestMutex() { return requestMutex_; }

  // Pages below the one on view are never shown again (the browser's back
  // button is not supported), so a session keeps only the few last: a
  // client repeating drill-downs never grows its session without bound.
  static constexpr std::size_t MaxPages = 8;

  WebPage& pageOnView() { return *pages_.back(); }
  std::size_t pageCount() const { return pages_.size(); }
  // Shows a new page; the pages before it stay in the session (a drill-down),
  // up to MaxPages, the oldest released first.
  void show(std::unique_ptr<WebPage> page);
  // Releases the page on view and shows `page` instead (the menu). The
  // released page is freed once the request has been answered.
  void replacePageOnView(std::unique_ptr<WebPage> page);
  void freeReleasedPages() { released_.clear(); }

  void setAlert(std::string message) { alert_ = std::move(message); }
  std::string takeAlert() { return std::exchange(alert_, std::string()); }

 private:
  std::string id_;
  const WebSettings& settings_;
  const std::optional<Login> login_;
  std::mutex requestMutex_;
  // Destroyed after the pages, which refer to it.
  TIWUserSession data_;
  std::vector<std::unique_ptr<WebPage>> pages_;
  std::vector<std::unique_ptr<WebPage>> released_;
  std::string alert_;
};

}  // namespace qv
