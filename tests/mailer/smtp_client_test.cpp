// The SMTP client against a real SMTP server on loopback: what arrives, TLS
// and login, and how each kind of failure comes back.
#include "smtp_client.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/smtp_server.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::SmtpTestServer;

// The Message-ID is fixed so the headers can be matched exactly. The attachment keeps its leading
// bytes and CRLF lines, which the test expects back unchanged.
MailMessage sampleMessage() {
  MailMessage message;
  message.content.subject = "report 2004-03-04";
  message.content.text = "plain text\nsecond line\n";
  message.content.html = "<!DOCTYPE html><html><body><p>html text</p></body></html>";
  message.content.attachments.push_back({"wan_20040304.csv", "text/csv; charset=utf-8", "\xEF\xBB\xBFlink,traffic\r\n1,100\r\n"});
  message.messageId = "<0123@test.host>";
  // Only the presence of a Date header is checked, so the current time is enough.
  message.date = SystemClock::now();
  return message;
}

// Two recipients let the tests check both the envelope list and the To header. There is no login
// and no CA file unless a test sets them.
SmtpTransfer transferTo(const SmtpTestServer& server) {
  SmtpTransfer transfer;
  transfer.server = parseSmtpServer(server.address());
  transfer.sender = "varizevazave@example.com";
  transfer.recipients = {"admin@example.com", "second@example.com"};
  return transfer;
}

// A loopback port that nothing listens on.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 makes the kernel pick a free loopback port, which getsockname then reads
  // back.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Closing the socket frees the port with no listener behind it, so a connection to it is
  // refused.
  close(fd);
  return ntohs(address.sin_port);
}

TEST(SmtpClient, TheMailArrivesWithItsPartsHeadersAndEnvelope) {
  testing::TempDir dir;
  SmtpTestServer server(dir.path(), {});
  const SmtpOutcome outcome = sendMail(transferTo(server), sampleMessage());
  ASSERT_TRUE(outcome.sent()) << outcome.error << "\n" << server.log();
  // The reply is the server's answer to the mail data.
  EXPECT_EQ(outcome.reply, "250 2.0.0 Ok: queued as test-1");

  ASSERT_EQ(server.count(), 1u);
  EXPECT_EQ(server.part(1, "subject"), "report 2004-03-04");
  EXPECT_EQ(server.part(1, "text"), "plain text\nsecond line\n");
  EXPECT_NE(server.part(1, "html").find("<p>html text</p>"), std::string::npos);
  EXPECT_EQ(server.attachmentNames(1), std::vector<std::string>{"wan_20040304.csv"});
  EXPECT_EQ(server.part(1, "attachments/wan_20040304.csv"), "\xEF\xBB\xBFlink,traffic\r\n1,100\r\n");
  EXPECT_EQ(server.part(1, "from"), "varizevazave@example.com");
  // The envelope recipients come back one per line, in the order given.
  EXPECT_EQ(server.part(1, "to"), "admin@example.com\nsecond@example.com");
  EXPECT_EQ(server.part(1, "tls"), "0") << "no TLS offered: plain, as the server allows";
  const std::string headers = server.part(1, "headers");
  for (const char* header : {"Message-ID: <0123@test.host>\r\n", "From: varizevazave@example.com\r\n",
                             "To: admin@example.com, second@example.com\r\n", "Auto-Submitted: auto-generated\r\n",
                             "\r\nDate: "}) {
    EXPECT_NE(headers.find(header), std::string::npos) << header << " in\n" << headers;
  }
}

TEST(SmtpClient, StartTlsWithAPrivateCaAndALogin) {
  testing::TempDir dir;
  SmtpTestServer server(dir.path(), {.tls = true, .login = "mailer:s3cret pass"});
  SmtpTransfer transfer = transferTo(server);
  // The password contains a space, which the login has to carry intact.
  const SmtpLogin login("mailer", "s3cret pass");
  transfer.login = &login;
  // The CA file is the test server's own certificate, so STARTTLS can verify it.
  transfer.caFile = server.certificate().string();
  const SmtpOutcome outcome = sendMail(transfer, sampleMessage());
  ASSERT_TRUE(outcome.sent()) << outcome.error << "\n" << server.log();
  EXPECT_EQ(server.part(1, "tls"), "1");
  EXPECT_EQ(server.part(1, "login"), "mailer");
}

TEST(SmtpClient, ImplicitTlsFromTheFirstByte) {
  testing::TempDir dir;
  SmtpTestServer server(dir.path(), {.implicitTls = true, .login = "mailer:pw"});
  SmtpTransfer transfer = transferTo(server);
  // Port 465 means implicit TLS; the test server has a port of its own.
  transfer.server.implicitTls = true;
  const SmtpLogin login("mailer", "pw");
  transfer.login = &login;
  transfer.caFile = server.certificate().string();
  const SmtpOutcome outcome = sendMail(transfer, sampleMessage());
  ASSERT_TRUE(outcome.sent()) << outcome.error << "\n" << server.log();
  EXPECT_EQ(server.part(1, "tls"), "1");
}

TEST(SmtpClient, EachFailureSaysWhereItFailedAndNeverThePassword) {
  testing::TempDir dir;
  const std::string password = "Pa55-word-never-shown";
  // This server expects the password with an "x" added, so the password given is wrong.
  SmtpTestServer login(dir.path() / "login", {.tls = true, .login = "mailer:" + password + "x"});
  // No caFile is set for this server, so its certificate cannot be verified.
  SmtpTestServer untrusted(dir.path() / "untrusted", {.tls = true});
  SmtpTestServer refusing(dir.path() / "refusing", {.refuseRecipients = true});
  SmtpTestServer plain(dir.path() / "plain", {});
  const SmtpLogin wrong("mailer", password);
  struct Case {
    const char* what;
    SmtpTransfer transfer;
    SmtpFailure failure;
    const char* said;
  };
  Case cases[] = {
      {"a wrong password", transferTo(login), SmtpFailure::Login, "refused the login of \"mailer\""},
      {"nothing listens", transferTo(plain), SmtpFailure::Connection, "cannot reach the mail server"},
      {"a certificate no CA vouches for", transferTo(untrusted), SmtpFailure::Connection, "certificate"},
      {"recipients refused", transferTo(refusing), SmtpFailure::Refused, "550 5.1.1"},
      {"a login where the server offers no TLS", transferTo(plain), SmtpFailure::Connection, "TLS"},
  };
  // transferTo returns a transfer without a login, so each case's extra fields are set after the
  // array is built.
  cases[0].transfer.login = &wrong;
  cases[0].transfer.caFile = login.certificate().string();
  cases[1].transfer.server.port = closedPort();
  cases[4].transfer.login = &wrong;
  for (const Case& c : cases) {
    const SmtpOutcome outcome = sendMail(c.transfer, sampleMessage());
    EXPECT_EQ(outcome.failure, c.failure) << c.what << ": " << outcome.error;
    EXPECT_NE(outcome.error.find(c.said), std::string::npos) << c.what << ": " << outcome.error;
    // Every failure also carries a cause besides its message.
    EXPECT_FALSE(outcome.cause.empty()) << c.what;
    EXPECT_EQ(outcome.error.find(password), std::string::npos) << c.what;
  }
  EXPECT_EQ(plain.count(), 0u) << "no mail after a login the server could not take over TLS";
  EXPECT_EQ(login.count() + untrusted.count() + refusing.count(), 0u);
}

// Without a port in smtpip: the submission port first (STARTTLS when the
// server offers it), the relay port only when the submission port takes no
// connection. The test names two loopback ports for the two.
TEST(SmtpClient, WithoutAPortTheSubmissionPortComesFirstAndTheRelayPortWhenItTakesNoConnection) {
  testing::TempDir dir;
  SmtpTestServer submission(dir.path() / "submission", {.tls = true});
  SmtpTestServer relay(dir.path() / "relay", {});
  const int closed = closedPort();
  struct Case {
    const char* what;
    DefaultSmtpPorts ports;
    SmtpTestServer* expected;  // nullptr: neither takes it
  };
  const Case cases[] = {
      {"the submission port answers", {submission.port(), relay.port()}, &submission},
      {"only the relay port answers", {closed, relay.port()}, &relay},
      {"neither answers", {closed, closedPort()}, nullptr},
  };
  for (const Case& c : cases) {
    SmtpTransfer transfer = transferTo(relay);
    // The text has no port, so the two ports given are used: submission first, relay as the
    // fallback.
    transfer.server = parseSmtpServer("127.0.0.1", c.ports);
    // The submission server's certificate is trusted, so its STARTTLS can succeed.
    transfer.caFile = submission.certificate().string();
    // The sum of both counts grows by exactly one on success and stays the same on failure.
    const std::size_t before = submission.count() + relay.count();
    const SmtpOutcome outcome = sendMail(transfer, sampleMessage());
    EXPECT_EQ(outcome.sent(), c.expected != nullptr) << c.what << ": " << outcome.error;
    EXPECT_EQ(submission.count() + relay.count(), before + (c.expected ? 1 : 0)) << c.what;
    if (c.expected) {
      // The submission server took the mail over STARTTLS ("1") and the relay took it plain ("0").
      EXPECT_EQ(c.expected->part(c.expected->count(), "tls"), c.expected == &submission ? "1" : "0") << c.what;
    } else {
      EXPECT_EQ(outcome.failure, SmtpFailure::Connection);
      // The message names both ports: the relay port that failed last, and the submission port
      // that "took no connection either".
      EXPECT_NE(outcome.error.find("port " + std::to_string(c.ports.relay)), std::string::npos) << outcome.error;
      EXPECT_NE(outcome.error.find("port " + std::to_string(c.ports.submission) + " took no connection either"),
                std::string::npos)
          << outcome.error;
    }
  }
  // A server that answers on the submission port and then refuses the mail
  // is the answer: the relay port is not tried behind its back.
  SmtpTestServer refusing(dir.path() / "refusing", {.refuseRecipients = true});
  SmtpTransfer transfer = transferTo(relay);
  transfer.server = parseSmtpServer("127.0.0.1", {refusing.port(), relay.port()});
  const std::size_t relayed = relay.count();
  // The refusal on the submission port is returned as the outcome.
  EXPECT_EQ(sendMail(transfer, sampleMessage()).failure, SmtpFailure::Refused);
  EXPECT_EQ(relay.count(), relayed);
}

TEST(SmtpClient, AHeaderInjectionInTheSubjectStaysInTheSubject) {
  testing::TempDir dir;
  SmtpTestServer server(dir.path(), {});
  MailMessage message = sampleMessage();
  message.content.subject = "firewall x\r\nBcc: victim@example.com\r\n\r\nbody <b>";
  ASSERT_TRUE(sendMail(transferTo(server), message).sent());
  // Each CR and each LF becomes one space. "x\r\nBcc" becomes "x  Bcc", and the blank line becomes
  // four spaces.
  EXPECT_EQ(server.part(1, "subject"), "firewall x  Bcc: victim@example.com    body <b>");
  // No header line starts with Bcc, and the envelope recipients are unchanged.
  EXPECT_EQ(server.part(1, "headers").find("\nBcc:"), std::string::npos);
  EXPECT_EQ(server.part(1, "to"), "admin@example.com\nsecond@example.com");
}

TEST(SmtpClient, ServerTextsAndAddressesAreChecked) {
  struct ServerCase {
    const char* text;
    const char* host;
    int port;
    std::optional<int> fallbackPort;
    bool implicitTls;
  };
  // A bare host gets port 587 with 25 as the fallback. An explicit port has no fallback. Port 465
  // implies implicit TLS. IPv6 must be in brackets, which are dropped from the host.
  for (const ServerCase& c : std::initializer_list<ServerCase>{{"mail.example.com", "mail.example.com", 587, 25, false},
                                                             {"192.0.2.5:587", "192.0.2.5", 587, {}, false},
                                                             {"192.0.2.5:25", "192.0.2.5", 25, {}, false},
                                                             {"smtp.example.com:465", "smtp.example.com", 465, {}, true},
                                                             {"[2001:db8::1]:2525", "2001:db8::1", 2525, {}, false},
                                                             {"[::1]", "::1", 587, 25, false}}) {
    const SmtpServer server = parseSmtpServer(c.text);
    EXPECT_EQ(server.host, c.host) << c.text;
    EXPECT_EQ(server.port, c.port) << c.text;
    EXPECT_EQ(server.fallbackPort, c.fallbackPort) << c.text;
    EXPECT_EQ(server.implicitTls, c.implicitTls) << c.text;
  }
  // Rejected forms include an empty host or port, port 0 or 65536, non-digits, a user or path
  // part, unbracketed or unclosed IPv6, a missing colon after the bracket, a space, and CRLF.
  for (const char* bad : {"", ":25", "mail.example.com:", "mail.example.com:0", "mail.example.com:65536",
                          "mail.example.com:2x", "user@mail.example.com", "mail/path", "2001:db8::1", "[::1",
                          "[::1]25", "mail example.com", "mail\r\nexample"}) {
    EXPECT_THROW(parseSmtpServer(bad), std::invalid_argument) << bad;
  }
  // Semicolons and commas both separate addresses. Surrounding spaces are trimmed and empty
  // entries are skipped.
  EXPECT_EQ(parseMailAddresses(" a@example.com; b@example.com ,c@x.y;;"),
            (std::vector<std::string>{"a@example.com", "b@example.com", "c@x.y"}));
  // Rejected forms include a list with no address, a missing local part or domain, two @ signs, a
  // space, angle brackets, an added header line, and a quote.
  for (const char* bad : {"", " ; ", "admin", "@example.com", "admin@", "a@b@c", "a b@example.com",
                          "<a@example.com>", "a@example.com\r\nBcc: b@example.com", "a\"@example.com"}) {
    EXPECT_THROW(parseMailAddresses(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace qv
