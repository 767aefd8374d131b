#pragma once

// A real SMTP server on loopback (tests/mail/smtp_server.py, on Debian's
// python3-aiosmtpd) as a child process, on a port the kernel chose, with the
// mails it accepted read back as the files it parsed them into. With TLS it
// gets a fresh self-signed certificate for 127.0.0.1, made with openssl.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "text_file.h"

namespace qv::testing {

class SmtpTestServer {
 public:
  struct Options {
    bool tls = false;          // STARTTLS, required
    bool implicitTls = false;  // TLS from the first byte
    std::string login = {};    // "user:password": AUTH required
    bool refuseRecipients = false;
  };

  SmtpTestServer(const std::filesystem::path& directory, Options options) : directory_(directory) {
    std::filesystem::create_directories(spool());
    std::vector<std::string> arguments{QV_SMTP_SERVER_SCRIPT, "--spool", spool().string(), "--port-file",
                                       (directory_ / "port").string()};
    if (options.tls || options.implicitTls) {
      makeCertificate();
      arguments.insert(arguments.end(), {"--cert", certificate().string(), "--key", (directory_ / "key.pem").string()});
    }
    if (options.implicitTls) arguments.push_back("--implicit-tls");
    if (!options.login.empty()) arguments.insert(arguments.end(), {"--login", options.login});
    if (options.refuseRecipients) arguments.push_back("--refuse-recipients");
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3", arguments, std::map<std::string, std::string>{},
                                              (directory_ / "server.log").string());
    if (!eventually([&] { return std::filesystem::exists(directory_ / "port"); }, std::chrono::seconds(20))) {
      throw std::runtime_error("the SMTP test server did not start: " +
                               readWholeFile(directory_ / "server.log").value_or(""));
    }
    port_ = std::stoi(*readWholeFile(directory_ / "port"));
  }

  int port() const { return port_; }
  // What `smtpip` names it by.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The server's certificate, which verifies itself: the CA file to trust.
  std::filesystem::path certificate() const { return directory_ / "cert.pem"; }

  // The mails accepted so far.
  std::size_t count() const {
    std::size_t mails = 0;
    while (std::filesystem::exists(spool() / std::to_string(mails + 1))) ++mails;
    return mails;
  }
  // A part of mail `number` (1 = the first): "subject", "text", "html",
  // "headers", "from", "to", "tls", "login", "attachments/<name>"; "" if it has none.
  std::string part(std::size_t number, const std::string& name) const {
    return readWholeFile(spool() / std::to_string(number) / name).value_or("");
  }
  std::vector<std::string> attachmentNames(std::size_t number) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(spool() / std::to_string(number) / "attachments")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Recipients refused so far (with refuseRecipients): one per attempt to send.
  std::size_t refusals() const {
    const std::string lines = readWholeFile(spool() / "refused").value_or("");
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  }
  // The server's own log: what it printed, errors included.
  std::string log() const { return readWholeFile(directory_ / "server.log").value_or(""); }

 private:
  std::filesystem::path spool() const { return directory_ / "spool"; }

  void makeCertificate() const {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        (directory_ / "key.pem").string() + "' -out '" + certificate().string() + "' 2>'" +
        (directory_ / "openssl.log").string() + "'";
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("openssl made no certificate: " + readWholeFile(directory_ / "openssl.log").value_or(""));
    }
  }

  std::filesystem::path directory_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace qv::testing
