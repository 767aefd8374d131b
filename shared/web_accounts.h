#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// An account of the report server: its name, the Argon2id hash of its
// password (libsodium's crypto_pwhash_str text, which holds the salt and the
// costs), and the clients (firewalls) whose reports it may see; none listed:
// every client.
struct WebAccount {
  std::string name;
  std::string passwordHash;
  std::vector<std::string> clients;

  bool mayOpenClient(std::string_view client) const;
  bool operator==(const WebAccount&) const = default;
};

// A name is typed into the login page (so it is UTF-8, as the browser sends
// it) and written into the journal; a password only ever reaches the hash.
inline constexpr std::size_t kMaxWebAccountNameBytes = 64;
inline constexpr std::size_t kMinWebPasswordCharacters = 8;
inline constexpr std::size_t kMaxWebPasswordBytes = 1024;

// Why a text cannot be an account name: empty, longer than
// kMaxWebAccountNameBytes, a control character (a tab or line break would
// also break the account file's lines), or no UTF-8. nullopt when it can.
std::optional<std::string> webAccountNameProblem(std::string_view name);
// Why a text cannot be a password: fewer than kMinWebPasswordCharacters
// characters, more than kMaxWebPasswordBytes bytes, a control character, or
// no UTF-8. nullopt when it can.
std::optional<std::string> webPasswordProblem(std::string_view password);
// Why a text cannot stand in an account's client list: the rule of a client
// list entry, and no ',' (the list's separator). nullopt when it can.
std::optional<std::string> webAccountClientProblem(std::string_view client);

// The Argon2id hash of a password, with a random salt, at libsodium's costs
// for interactive logins (64 MiB, 2 passes).
std::string hashWebPassword(std::string_view password);
// Whether `password` is the one of `passwordHash`, compared in constant time
// by libsodium; false for a text that is no hash.
bool webPasswordMatches(const std::string& passwordHash, std::string_view password);

// The account file: <registry root>/webaccounts, beside the settings that
// the report server reads, readable by the service user alone.
std::filesystem::path webAccountsFile();

// The account file's text: the header line kWebAccountsHeader, then one line
// per account: name, hash and the clients joined by ',', separated by tabs
// (which none of them can hold), each line ended by LF.
extern const char* const kWebAccountsHeader;
std::string formatWebAccounts(const std::vector<WebAccount>& accounts);

// A file that is not what formatWebAccounts writes. Its message names the
// file (where known) and the line.
class WebAccountsDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The accounts of a file's text; WebAccountsDamaged for any other text (an
// empty or cut file, another header, a line without its three fields, a name,
// hash or client that cannot be, a name twice).
std::vector<WebAccount> parseWebAccounts(std::string_view text);

// The accounts of the file; nullopt when there is no file. A file that cannot
// be read raises std::runtime_error, a damaged one WebAccountsDamaged: the
// caller never takes either for "no accounts".
std::optional<std::vector<WebAccount>> readWebAccounts(const std::filesystem::path& file);

// Changes the accounts of the file (creating it, and its folder, when there
// is none) under an exclusive lock, so two changes never lose each other, and
// replaces the file in one step with mode 0600. Run as root, it gives the
// file to the owner of its folder (the service user that reads it). A file
// that cannot be read or is damaged raises the error of readWebAccounts and
// is left as it is; an exception of `change` leaves it as it is too.
void changeWebAccounts(const std::filesystem::path& file, const std::function<void(std::vector<WebAccount>&)>& change);

}  // namespace qv
