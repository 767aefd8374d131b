#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace qv {

// logconfig's commands for the accounts of the report server (the account
// file, webAccountsFile()), one per call:
//   --add-web-user NAME [--password-stdin]       a new account; the password
//                                                is read twice from the
//                                                terminal, or once (its first
//                                                line) from standard input
//   --set-web-password NAME [--password-stdin]   a new password for an account
//   --remove-web-user NAME
//   --web-user-clients NAME LIST                 the clients (firewalls) whose
//                                                reports the account may see,
//                                                joined by ','; "" for all
//   --list-web-users                             each account and its clients
// A name, password or client that cannot be is refused with the reason, and a
// damaged account file is reported and left as it is; nothing is written then.
// Output goes to `out`, errors to `err`; returns the exit code (0 ok, 1
// failed, 2 usage).
bool isWebUserCommand(const std::vector<std::string>& arguments);
int runWebUserCommand(const std::filesystem::path& programDirectory, const std::vector<std::string>& arguments,
                      std::istream& in, std::ostream& out, std::ostream& err);

// The lines of logconfig's usage text for these commands.
extern const char* const kWebUserUsage;

}  // namespace qv
