#pragma once

#include <string>

#include "web_settings.h"

namespace qv {

class WebSession;

// The whole HTML document of the session's page on view: the menu frame, the
// page, and the pending error of the session as an alert box. An error while
// the page itself is drawn becomes that alert too.
std::string renderPageDocument(WebSession& session);

// The short pages outside a session.
std::string renderSessionEndedDocument();
// The login page, in the pages' look: the frame without its menu, and the
// form that posts a name and password to /login; `message` says why the
// last login did not succeed.
std::string renderLoginDocument(const WebSettings& settings, const std::string& message = "");
// Every request while the account file cannot be read.
std::string renderAccountsUnreadableDocument();
std::string renderBrowserRefusedDocument(bool reportPage);

}  // namespace qv
