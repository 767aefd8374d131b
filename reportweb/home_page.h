#pragma once

#include "web_page.h"

namespace qv {

// The page every new session starts on: the menu frame alone.
class TIWHome : public WebPage {
 public:
  using WebPage::WebPage;
  BrowserSupport browserSupport() const override { return BrowserSupport::Application; }
  std::string title() const override { return "quorvellogweb"; }
  std::string renderContent() override { return ""; }
};

}  // namespace qv
