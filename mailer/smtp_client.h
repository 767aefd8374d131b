#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail_message.h"

namespace qv {

// The ports tried when `smtpip` names none: mail submission first, and the
// relay port when the server refuses a connection to that (an older server
// that only relays). Tests name ports of their own.
struct DefaultSmtpPorts {
  int submission = 587;
  int relay = 25;
};

// The mail server of `smtpip`: a host name, an IPv4 address or an IPv6
// address in brackets, with an optional ":port". Port 465 is spoken with TLS
// from the first byte; on any other port the connection is switched to TLS
// (STARTTLS) when the server offers it, and must be before a password is sent.
struct SmtpServer {
  std::string host;  // without brackets
  int port = 587;
  // Tried when `port` cannot be connected to: the relay port when `smtpip`
  // names no port.
  std::optional<int> fallbackPort;
  bool implicitTls = false;  // port 465
};
// Raises std::invalid_argument naming what is wrong (a character that is no
// part of a host name, a port that is no number from 1 to 65535).
SmtpServer parseSmtpServer(std::string_view text, DefaultSmtpPorts defaults = {});

// One address "local@domain": printable ASCII without blanks, '<', '>', '(',
// ')', ',', ';', '"' or '\\', one '@' with text on both sides. Raises
// std::invalid_argument naming the address otherwise.
void checkMailAddress(std::string_view address);
// The addresses of `pmail`, separated by ';' or ',' (blanks around them
// ignored, empty ones skipped), each checked; at least one.
std::vector<std::string> parseMailAddresses(std::string_view text);

// A login; the password is wiped from memory when the login goes.
struct SmtpLogin {
  SmtpLogin(std::string user, std::string password) : user(std::move(user)), password(std::move(password)) {}
  ~SmtpLogin();
  SmtpLogin(const SmtpLogin&) = delete;
  SmtpLogin& operator=(const SmtpLogin&) = delete;

  std::string user;
  std::string password;
};

// How one mail travels: the server, the envelope (the configured sender and
// recipients, nothing else), the login if any, and a file of CA certificates
// that the server's certificate may also be verified against.
struct SmtpTransfer {
  SmtpServer server;
  std::string sender;
  std::vector<std::string> recipients;
  const SmtpLogin* login = nullptr;
  std::string caFile;
  // Set by another thread to break off the transfer (the service stops).
  const std::atomic<bool>* cancelled = nullptr;
};

// Where a failed transfer failed: reaching the server (name, connection,
// TLS, certificate, a silent server), the login, or the server refusing this
// mail (the sender, a recipient, the content).
enum class SmtpFailure { None, Connection, Login, Refused };

struct SmtpOutcome {
  SmtpFailure failure = SmtpFailure::None;
  // The server's last reply ("250 2.0.0 Ok: queued as 4F1"), empty if none.
  std::string reply;
  // What went wrong, in words, with the server's reply when it gave one;
  // never the password.
  std::string error;
  // What kind of failure it was, stable from one attempt to the next
  // (the error may name a time or a queue id): libcurl's code and the
  // server's reply code.
  std::string cause;
  // Whether no connection could be made at all (refused, unreachable).
  bool connectionRefused = false;

  bool sent() const { return failure == SmtpFailure::None; }
};

// Sends one mail through the server with libcurl's SMTP and waits for the
// outcome (at most about five minutes: 30 s to connect, 60 s for each reply;
// the fallback port, if any, has as long again). The server's certificate is
// always verified.
SmtpOutcome sendMail(const SmtpTransfer& transfer, const MailMessage& message);

}  // namespace qv
