#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace qv {

// The settings window's work without a window, for servers without a display.
// The options, as --help lists them:
//   --show                 print the settings and the client list, and the
//                          settings whose registry value differs
//   --set NAME=VALUE       a key of the settings file: logpath, udpport, lan,
//                          sendmail, checkmailuser, smtpip, mailusername,
//                          mailpasseord, smail, pmail, keepdays (keep day files
//                          N days, 0 = forever), minfreemb (keep M MB free on
//                          the log root, 0 = off), silentminutes (minutes
//                          without a line before the report server's overview
//                          marks a firewall silent; empty = 15), mailreport,
//                          mailalerts, reporthour, silenceminutes,
//                          mergefailminutes, alertsperhour, mailcafile (see
//                          mail_settings.h)
//   --add-client ADDR      as the window's add button; ADDR must be an IPv4
//                          address
//   --remove-client ADDR   as selecting the entry and the delete button
//   --test-mail            after the changes: a test mail with the registry's
//                          mail settings (see test_mail.h)
//   --import-hosts FILE    reads a hosts file ("address name" or
//                          "address,name" lines) into the host-name database
//                          of every client; goes with no other option but
//   --client ADDR          only into the host-name database of this client
//   --help                 the usage text, on the error stream, exit code 0
//   the report server's accounts: --add-web-user NAME and the others of
//                          web_user_command.h, one per call
// Loads as the window does, applies the changes in their order with the
// window's rules, then runs the window's save steps (only when something was
// changed; `--show` alone writes nothing, not even the program folder). A
// value that cannot work (a udpport that is not a whole number from 1 to
// 65535, a keepdays, minfreemb or silentminutes that is no whole number in
// its range, a client that is not an IPv4 address, a mail server, address,
// number or CA file the mail service could not use) fails the command with
// nothing saved.
// A hosts file with a bad line imports nothing. Errors go to `err`; returns
// the exit code (0 ok, 1 failed, 2 usage).
bool isCommandLineForm(const std::vector<std::string>& arguments);
int runCommandLine(const std::filesystem::path& programDirectory, const std::vector<std::string>& arguments,
                   std::ostream& out, std::ostream& err);

}  // namespace qv
