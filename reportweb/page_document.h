#pragma once

#include <string>

namespace qv {

class WebSession;

// The whole HTML document of the session's page on view: the menu frame, the
// page, and the pending error of the session as an alert box. An error while
// the page itself is drawn becomes that alert too.
std::string renderPageDocument(WebSession& session);

// The short pages outside a session.
std::string renderSessionEndedDocument();
std::string renderBrowserRefusedDocument(bool reportPage);

}  // namespace qv
