#pragma once

#include <functional>
#include <memory>
#include <string>

#include "web_page.h"
#include "web_settings.h"

namespace qv {

class WebSession;

// The menu frame on the left of every page: logo, "QuorvelNet News" link and
// the menu tree MainMenu1. Each entry is sent as the event "menu:<item name>";
// the logout entry of a session that began with a login as kLogoutEvent.
class TframMenu {
 public:
  using PageFactory = std::function<std::unique_ptr<WebPage>(WebSession&)>;

  static constexpr const char* kLogoutEvent = "logout";
  // What the frame holds below the news link: nothing (the login page), the
  // menu, or the menu with the logout entry.
  enum class Menu { None, Reports, ReportsAndLogout };
  static std::string render(const WebSettings& settings, Menu menu = Menu::Reports);

  // The page an entry opens; empty for a name that is no menu entry.
  static PageFactory pageOf(const std::string& itemName);

  // Releases the page on view and shows a new page of the factory's class.
  static void OpenPage(WebSession& session, const PageFactory& page);
};

}  // namespace qv
