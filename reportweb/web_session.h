#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "user_session.h"
#include "web_page.h"
#include "web_settings.h"

namespace qv {

// One browser session: its data module, its pages (the page on view is the
// last), and the message of an error to show as an alert. Requests of one
// session run one at a time under requestMutex().
class WebSession {
 public:
  WebSession(std::string id, const WebSettings& settings);

  const std::string& id() const { return id_; }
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
  std::mutex requestMutex_;
  // Destroyed after the pages, which refer to it.
  TIWUserSession data_;
  std::vector<std::unique_ptr<WebPage>> pages_;
  std::vector<std::unique_ptr<WebPage>> released_;
  std::string alert_;
};

}  // namespace qv
