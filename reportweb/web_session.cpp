/*
 * Holds one session's page stack, its login binding and its client filter. The stack always begins
 * with the home page, so pageOnView and replacePageOnView never meet an empty stack.
 */
#include "web_session.h"

#include <sodium.h>

#include <algorithm>

#include "home_page.h"

namespace qv {

WebSession::WebSession(std::string id, const WebSettings& settings, std::optional<Login> login)
    : id_(std::move(id)), settings_(settings), login_(std::move(login)) {
  pages_.push_back(std::make_unique<TIWHome>(*this));
}

bool WebSession::boundTo(const std::vector<std::string>& browserKeys) const {
  if (!login_) return true;
  const std::string& key = login_->browserKey;
  return std::any_of(browserKeys.begin(), browserKeys.end(), [&](const std::string& brought) {
    // Lengths are compared first because sodium_memcmp compares a fixed number of bytes; only the
    // content comparison takes constant time.
    return brought.size() == key.size() && sodium_memcmp(brought.data(), key.data(), key.size()) == 0;
  });
}

bool WebSession::mayOpenClient(std::string_view client) const { return !login_ || login_->account.mayOpenClient(client); }

std::vector<std::string> WebSession::clientsShown(std::vector<std::string> clients) const {
  std::erase_if(clients, [&](const std::string& client) { return !mayOpenClient(client); });
  return clients;
}

void WebSession::show(std::unique_ptr<WebPage> page) {
  // At eight pages the oldest is moved to released_ rather than destroyed, which keeps the count
  // at eight.
  if (pages_.size() >= MaxPages) {
    released_.push_back(std::move(pages_.front()));
    pages_.erase(pages_.begin());
  }
  pages_.push_back(std::move(page));
}

void WebSession::replacePageOnView(std::unique_ptr<WebPage> page) {
  released_.push_back(std::move(pages_.back()));
  pages_.back() = std::move(page);
}

}  // namespace qv
