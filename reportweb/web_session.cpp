#include "web_session.h"

#include "home_page.h"

namespace qv {

WebSession::WebSession(std::string id, const WebSettings& settings) : id_(std::move(id)), settings_(settings) {
  pages_.push_back(std::make_unique<TIWHome>(*this));
}

void WebSession::show(std::unique_ptr<WebPage> page) {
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
