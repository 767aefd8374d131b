#pragma once

#include <optional>

#include "mail_settings.h"
#include "smtp_client.h"

namespace qv {

// How mail travels with the settings: the server, the configured sender and
// recipients, the CA file, and the login with the password opened from its
// sealed text, in memory only and for as long as the route lasts.
struct MailRoute {
  SmtpTransfer transfer;
  std::optional<SmtpLogin> login;
};

// Fills `route` from the settings; raises std::invalid_argument naming what
// keeps them from naming a way (no or a bad server, sender or recipient, a
// password that cannot be opened).
void prepareMailRoute(const MailSettings& settings, MailRoute& route);

}  // namespace qv
