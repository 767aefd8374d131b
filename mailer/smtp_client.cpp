/*
 * Sends one mail over SMTP with libcurl, and checks the settings that feed it. parseSmtpServer,
 * checkMailAddress and parseMailAddresses turn the text of smtpip and pmail into a server and
 * addresses, and raise std::invalid_argument on anything unusable. sendMail runs sendMailThrough
 * on the server's port, and once more on the fallback port only when the first port takes no
 * connection. sendMailThrough builds the headers and the MIME body, sets the TLS, timeout, cancel
 * and reply-collecting options on one libcurl handle, and performs the transfer. It then turns
 * libcurl's code and the server's last reply into an SmtpOutcome.
 */
#include "smtp_client.h"

#include <curl/curl.h>
#include <sodium.h>

#include <charconv>
#include <memory>
#include <stdexcept>

namespace qv {
namespace {

// These are libcurl's connect timeout, the wait for each server reply and the limit for the whole
// transfer, all in seconds; the last caps a transfer however it spends its time.
constexpr long kConnectSeconds = 30;
constexpr long kReplySeconds = 60;
constexpr long kTransferSeconds = 300;
// The server's replies kept for the outcome: the last one, at most this long.
constexpr std::size_t kMostReplyBytes = 1000;

// Letters, digits, '.', '-' and '_' are allowed, plus ':', which gets through parseSmtpServer only
// inside brackets, as an IPv6 address.
bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == ':' || c == '_';
}

// Lets unique_ptr free each libcurl object with its own release function, chosen by overload on
// the pointer type.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlMime = std::unique_ptr<curl_mime, CurlDeleter>;

// curl_slist_append returns the list's head, or null when it cannot allocate; on null the old list
// stays owned and is freed as usual. Releasing before reset matters: for a non-empty list the head
// is the same pointer, and reset alone would free it.
void append(CurlList& list, const std::string& text) {
  curl_slist* longer = curl_slist_append(list.get(), text.c_str());
  if (!longer) throw std::bad_alloc();
  (void)list.release();
  list.reset(longer);
}

// The server's last reply, collected line by line from what libcurl shows of
// the dialogue. Only what the server says is looked at: our own commands
// (among them the login) are never kept.
struct ReplyCollector {
  // current gathers the lines of the reply being received; last holds the newest finished reply
  // other than a QUIT answer.
  std::string current;
  std::string last;

  void addLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Each line is cut to kMostReplyBytes and is added only while the reply is still shorter than
    // that, so a long multi-line reply stops growing once it passes the limit.
    if (current.size() < kMostReplyBytes) current += (current.empty() ? "" : " ") + std::string(line.substr(0, kMostReplyBytes));
    // "250-..." continues a reply, "250 ..." ends it. The answer to QUIT,
    // which follows a failure, says nothing about it.
    if (line.size() < 4 || line[3] != '-') {
      // Example: "250-SIZE" followed by "250 OK" make one reply, "250-SIZE 250 OK". A "221 Bye"
      // after a failure leaves the earlier, telling reply in last.
      if (!current.starts_with("221 ")) last = std::move(current);
      current.clear();
    }
  }
};

// A non-zero return makes libcurl abort the transfer, so setting the flag ends a mail at libcurl's
// next progress call, with an error.
int onProgress(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

// For SMTP, CURLINFO_HEADER_IN carries the server's reply lines; what we send (commands, login,
// data) arrives under other types and is ignored. The callback must return 0.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* collector) {
  if (type == CURLINFO_HEADER_IN) static_cast<ReplyCollector*>(collector)->addLine(std::string_view(data, size));
  return 0;
}

// libcurl copies the data. The encoder (quoted-printable or base64) is applied as the part is
// sent, and a non-empty fileName marks the part as a named attachment.
void addPart(curl_mime* mime, const std::string& data, const char* type, const char* encoder,
             const std::string& fileName = "") {
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_data(part, data.data(), data.size());
  curl_mime_type(part, type);
  curl_mime_encoder(part, encoder);
  if (!fileName.empty()) curl_mime_filename(part, fileName.c_str());
}

// A text part's lines end in CR LF, which quoted-printable keeps as line
// breaks (a bare LF it would write as "=0A").
std::string withCrLf(const std::string& text) {
  std::string lines;
  // Reserves room for about one added CR per 32 characters; beyond that the string simply grows.
  lines.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Example: "a\nb\r\nc" becomes "a\r\nb\r\nc". Only an LF without a CR before it gets one, so
    // existing CR LF pairs are not doubled.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  return lines;
}

// The mail's body: the text, or text and HTML as alternatives, then the
// attachments.
CurlMime mailBody(CURL* curl, const MailContent& content) {
  CurlMime mime(curl_mime_init(curl));
  if (content.html.empty()) {
    addPart(mime.get(), withCrLf(content.text), "text/plain; charset=utf-8", "quoted-printable");
  } else {
    // The text and HTML alternatives form a nested MIME; curl_mime_subparts hands its ownership to
    // the part, so it is freed along with the outer body.
    curl_mime* alternatives = curl_mime_init(curl);
    addPart(alternatives, withCrLf(content.text), "text/plain; charset=utf-8", "quoted-printable");
    addPart(alternatives, withCrLf(content.html), "text/html; charset=utf-8", "quoted-printable");
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_subparts(part, alternatives);
    curl_mime_type(part, "multipart/alternative");
    CurlList headers;
    append(headers, "Content-Disposition: inline");
    // The final 1 hands the header list to libcurl, which is why it is released here.
    curl_mime_headers(part, headers.release(), 1);
  }
  // Attachments are base64, so binary content passes unchanged; each one follows the text in the
  // outer multipart.
  for (const MailAttachment& attachment : content.attachments) {
    addPart(mime.get(), attachment.content, attachment.contentType.c_str(), "base64", attachment.name);
  }
  return mime;
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
  std::string text;
  for (const std::string& part : texts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// These are the header lines that libcurl puts before the MIME body. The envelope (MAIL FROM, RCPT
// TO) is set separately, so To lists the same recipients as the envelope.
CurlList mailHeaders(const SmtpTransfer& transfer, const MailMessage& message) {
  CurlList headers;
  append(headers, "Date: " + mailDate(message.date));
  append(headers, "From: " + transfer.sender);
  append(headers, "To: " + joined(transfer.recipients, ", "));
  append(headers, "Subject: " + encodedSubject(message.content.subject));
  append(headers, "Message-ID: " + message.messageId);
  // Machine-made mail (RFC 3834): no vacation answers back.
  append(headers, "Auto-Submitted: auto-generated");
  return headers;
}

// Example: reply 550 to a recipient gives Refused, and no reply (0) gives Connection. A refused
// STARTTLS keeps its reply code but still gives Connection, because TLS is part of reaching the
// server.
SmtpFailure failureOf(CURLcode code, long replyCode) {
  if (code == CURLE_LOGIN_DENIED) return SmtpFailure::Login;
  // A refusal with a reply code is the server's word about this mail; no
  // reply, or one that breaks off the dialogue, is about reaching it.
  if (replyCode >= 400 && code != CURLE_USE_SSL_FAILED) return SmtpFailure::Refused;
  return SmtpFailure::Connection;
}

// The port is passed in rather than taken from the server, so a fallback attempt names the port it
// actually used.
std::string failureText(SmtpFailure failure, const SmtpTransfer& transfer, int port, const std::string& detail) {
  const std::string server = transfer.server.host + " port " + std::to_string(port);
  switch (failure) {
    case SmtpFailure::Login:
      return "the mail server " + server + " refused the login of \"" + (transfer.login ? transfer.login->user : "") +
             "\": " + detail;
    case SmtpFailure::Refused:
      return "the mail server " + server + " refused the mail: " + detail;
    default:
      return "cannot reach the mail server " + server + ": " + detail;
  }
}

}  // namespace

// sodium_memzero clears the password's bytes in a way the compiler does not remove, so they do not
// linger in freed memory.
SmtpLogin::~SmtpLogin() { sodium_memzero(password.data(), password.size()); }

SmtpServer parseSmtpServer(std::string_view text, DefaultSmtpPorts defaults) {
  SmtpServer server;
  std::string_view host = text, port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) throw std::invalid_argument("smtpip \"" + std::string(text) + "\" lacks its ']'");
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      // Anything after ']' must be ':' and a port, so "[::1]25" is refused; "[::1]" alone takes
      // the default ports.
      if (text[close + 1] != ':') throw std::invalid_argument("smtpip \"" + std::string(text) + "\": ':' must follow ']'");
      port = text.substr(close + 2);
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) {
      throw std::invalid_argument("smtpip \"" + std::string(text) + "\": an IPv6 address goes in brackets, [::1]:25");
    }
  }
  if (host.empty()) throw std::invalid_argument("smtpip names no mail server");
  for (char c : host) {
    if (!isHostCharacter(c)) {
      throw std::invalid_argument("smtpip \"" + std::string(text) + "\" holds a character that is no part of a host name");
    }
  }
  server.host = host;
  // A trailing ':' without digits reaches the check with an empty port and is refused, as are
  // "mail:25x", "mail:0" and "mail:70000".
  if (!port.empty() || text.ends_with(':')) {
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), server.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || server.port < 1 ||
        server.port > 65535) {
      throw std::invalid_argument("smtpip \"" + std::string(text) + "\": the port must be a number from 1 to 65535");
    }
  } else {
    // Without a port the defaults apply, which with {} means 587 with 25 as the fallback; a port
    // that is named gets no fallback.
    server.port = defaults.submission;
    server.fallbackPort = defaults.relay;
  }
  // Only 465 means TLS from the first byte; every other port, the defaults included, goes through
  // STARTTLS.
  server.implicitTls = server.port == 465;
  return server;
}

void checkMailAddress(std::string_view address) {
  const std::size_t at = address.find('@');
  bool usable = at != std::string_view::npos && at > 0 && at + 1 < address.size() &&
                address.find('@', at + 1) == std::string_view::npos;
  for (char c : address) {
    const bool printable = c > 0x20 && c < 0x7F;
    usable = usable && printable && std::string_view("<>(),;\"\\").find(c) == std::string_view::npos;
  }
  if (!usable) throw std::invalid_argument("\"" + std::string(address) + "\" is no mail address such as admin@example.com");
}

std::vector<std::string> parseMailAddresses(std::string_view text) {
  std::vector<std::string> addresses;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(";,");
    std::string_view address = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
    while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
    if (address.empty()) continue;
    checkMailAddress(address);
    addresses.emplace_back(address);
  }
  if (addresses.empty()) throw std::invalid_argument("no recipient address is set (pmail)");
  return addresses;
}

namespace {

// curl, the recipients, sender, headers, body and error buffer all live until the function
// returns, so every pointer handed to libcurl stays valid through curl_easy_perform.
SmtpOutcome sendMailThrough(const SmtpTransfer& transfer, int port, const MailMessage& message) {
  CurlHandle curl(curl_easy_init());
  if (!curl) throw std::runtime_error("libcurl cannot make a transfer");
  CURL* handle = curl.get();
  const SmtpServer& server = transfer.server;
  const bool ipv6 = server.host.find(':') != std::string::npos;
  // The path names the domain of the greeting (EHLO).
  const std::string url = std::string(server.implicitTls ? "smtps://" : "smtp://") + (ipv6 ? "[" : "") +
                          server.host + (ipv6 ? "]" : "") + ":" + std::to_string(port) + "/" +
                          localMailDomain();
  // On failure libcurl writes its own message here, and the buffer must outlive the transfer.
  char errorText[CURL_ERROR_SIZE] = {};
  ReplyCollector replies;
  CurlList recipients;
  for (const std::string& recipient : transfer.recipients) append(recipients, "<" + recipient + ">");
  const std::string sender = "<" + transfer.sender + ">";
  CurlList headers = mailHeaders(transfer, message);
  CurlMime body = mailBody(handle, message.content);

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // NOSIGNAL stops libcurl from using signals, which is required when transfers run on threads of
  // a multi-threaded program.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  // Verbose output is what makes libcurl call onDebug; with a debug function set, it goes only to
  // that callback.
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, onDebug);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &replies);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplySeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferSeconds);
  // libcurl makes no progress calls by default, so they are turned on only when a cancel flag is
  // given.
  if (transfer.cancelled) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, transfer.cancelled);
  }
  // A password only ever travels encrypted; without one, STARTTLS is used
  // whenever the server offers it.
  if (!server.implicitTls) {
    // CURLUSESSL_ALL fails the transfer when STARTTLS cannot be done, while CURLUSESSL_TRY goes on
    // in plain text.
    curl_easy_setopt(handle, CURLOPT_USE_SSL, transfer.login ? CURLUSESSL_ALL : CURLUSESSL_TRY);
  }
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transfer.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, transfer.caFile.c_str());
  if (transfer.login) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, transfer.login->user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, transfer.login->password.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
  // For SMTP, libcurl sends these lines as the mail's headers, ahead of the MIME body.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, body.get());

  const CURLcode code = curl_easy_perform(handle);
  long replyCode = 0;
  // This is the last reply code libcurl read, and it stays 0 when the server said nothing.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &replyCode);
  SmtpOutcome outcome;
  outcome.reply = replies.last;
  if (code == CURLE_OK) return outcome;
  outcome.failure = failureOf(code, replyCode);
  std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
  // A connection failure gets no reply appended. A login failure or a refusal carries the server's
  // words, for example (\"550 5.1.1 User unknown\").
  if (outcome.failure != SmtpFailure::Connection && !outcome.reply.empty()) detail += " (\"" + outcome.reply + "\")";
  outcome.error = failureText(outcome.failure, transfer, port, detail);
  outcome.cause = "libcurl " + std::to_string(code) + ", reply " + std::to_string(replyCode);
  // Only CURLE_COULDNT_CONNECT counts here; a name that does not resolve or a connect that times
  // out does not lead to the fallback port.
  outcome.connectionRefused = code == CURLE_COULDNT_CONNECT;
  return outcome;
}

}  // namespace

SmtpOutcome sendMail(const SmtpTransfer& transfer, const MailMessage& message) {
  // Example: with no port in smtpip, 587 is tried first; if it refuses the connection, 25 is
  // tried, and that outcome is the one returned.
  SmtpOutcome outcome = sendMailThrough(transfer, transfer.server.port, message);
  // Only a server that takes no connection on the first port is tried on
  // the fallback one: once a dialogue has begun, its failure is the answer.
  if (!outcome.connectionRefused || !transfer.server.fallbackPort) return outcome;
  outcome = sendMailThrough(transfer, *transfer.server.fallbackPort, message);
  if (outcome.connectionRefused) {
    // The error describes the fallback port's failure, so this adds that the first port refused
    // too, for example "...port 25: ...; port 587 took no connection either".
    outcome.error += "; port " + std::to_string(transfer.server.port) + " took no connection either";
  }
  return outcome;
}

}  // namespace qv
