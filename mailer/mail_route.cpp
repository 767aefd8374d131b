/*
 * Fills a route from the settings: server, sender and recipients are parsed and checked, and with
 * a login the sealed password is opened into the route's login.
 */
#include "mail_route.h"

#include <sodium.h>

#include "mail_password.h"

namespace qv {

void prepareMailRoute(const MailSettings& settings, MailRoute& route) {
  route.transfer.server = parseSmtpServer(settings.server);
  checkMailAddress(settings.sender);
  route.transfer.sender = settings.sender;
  route.transfer.recipients = parseMailAddresses(settings.recipients);
  route.transfer.caFile = settings.caFile;
  if (settings.login) {
    std::optional<std::string> password = openMailPassword(settings.sealedPassword);
    if (!password) {
      throw std::invalid_argument("the mail password cannot be opened with the key " + mailPasswordKeyFile().string() +
                                  " (save it again with logconfig)");
    }
    route.login.emplace(settings.user, *password);
    sodium_memzero(password->data(), password->size());
    // A pointer into `route` itself, valid only while that route lives unmoved.
    route.transfer.login = &*route.login;
  }
}

}  // namespace qv
