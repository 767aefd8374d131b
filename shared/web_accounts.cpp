/*
 * Keeps the report server's accounts in a tab-separated text file and checks passwords against
 * Argon2id hashes with libsodium. The problem functions vet each name, password and client before
 * it is stored, and parseWebAccounts applies the same rules when reading, so a file that
 * formatWebAccounts could not have written is rejected. changeWebAccounts ties the path together:
 * it takes the lock, reads through readWebAccounts, lets the caller edit the list, then formats
 * and replaces the file in one step.
 */
#include "web_accounts.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "db/text_width.h"
#include "file_lock.h"
#include "log_root.h"
#include "settings/easy_reg.h"
#include "text_file.h"

namespace qv {
namespace {

constexpr char kFieldSeparator = '\t';
constexpr char kClientSeparator = ',';
constexpr std::string_view kHashPrefix = "$argon2id$";

// Tab, LF and CR all lie below 0x20, so a text that passes cannot split a field or a line.
bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// sodium_init returns 1 when already initialised, so calling this before each use is harmless;
// only a negative result is a failure.
void initialiseSodium() {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library cannot be initialised");
}

// A hash as crypto_pwhash_str writes it: Argon2id, printable ASCII without
// blanks, shorter than its buffer.
bool isPasswordHash(std::string_view text) {
  // Shorter than the buffer so that the text and its terminating NUL fit where libsodium expects a
  // hash.
  return text.starts_with(kHashPrefix) && text.size() < crypto_pwhash_STRBYTES &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// Always returns at least one part: "a,,b" gives "a", "" and "b"; an empty text gives one empty
// part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1) {
    parts.emplace_back(text.substr(start, end - start));
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

WebAccount parseAccountLine(std::string_view line) {
  const std::vector<std::string> fields = split(line, kFieldSeparator);
  // An empty line splits into one field, so it is rejected here too.
  if (fields.size() != 3) throw WebAccountsDamaged("not the three fields name, password hash and clients");
  WebAccount account{fields[0], fields[1], {}};
  if (const auto problem = webAccountNameProblem(account.name)) throw WebAccountsDamaged(*problem);
  if (!isPasswordHash(account.passwordHash)) throw WebAccountsDamaged("the password hash is no Argon2id hash");
  // An empty third field means no list, which mayOpenClient reads as every client; split alone
  // would give one empty client.
  if (!fields[2].empty()) account.clients = split(fields[2], kClientSeparator);
  for (const std::string& client : account.clients) {
    if (const auto problem = webAccountClientProblem(client)) throw WebAccountsDamaged(*problem);
  }
  return account;
}

// The owner a file of `folder` is given: the folder's, when this process is
// root and may give files away; none otherwise (the writer keeps them).
std::optional<std::pair<uid_t, gid_t>> ownerForFilesOf(const std::filesystem::path& folder) {
  struct stat status {};
  // Only root may give a file away; other writers keep the default owner.
  if (::geteuid() != 0 || ::stat(folder.c_str(), &status) != 0) return std::nullopt;
  return std::pair{status.st_uid, status.st_gid};
}

}  // namespace

const char* const kWebAccountsHeader =
    "# varizevazave web accounts 1: name, Argon2id password hash, clients (none: all); change with logconfig";

bool WebAccount::mayOpenClient(std::string_view client) const {
  // Client names compare exactly, byte for byte.
  return clients.empty() || std::find(clients.begin(), clients.end(), client) != clients.end();
}

std::optional<std::string> webAccountNameProblem(std::string_view name) {
  if (name.empty()) return "an account name cannot be empty";
  if (name.size() > kMaxWebAccountNameBytes) {
    return "an account name has at most " + std::to_string(kMaxWebAccountNameBytes) + " bytes";
  }
  if (hasControlCharacter(name)) return "an account name cannot hold a control character (such as a tab)";
  if (!isWellFormedUtf8(name)) return "an account name must be UTF-8 text";
  return std::nullopt;
}

std::optional<std::string> webPasswordProblem(std::string_view password) {
  if (password.size() > kMaxWebPasswordBytes) {
    return "a password has at most " + std::to_string(kMaxWebPasswordBytes) + " bytes";
  }
  if (hasControlCharacter(password)) return "a password cannot hold a control character";
  if (!isWellFormedUtf8(password)) return "a password must be UTF-8 text";
  // The minimum is checked last, once the text is known to be UTF-8 without control bytes.
  if (textWidth(password) < kMinWebPasswordCharacters) {
    return "a password has at least " + std::to_string(kMinWebPasswordCharacters) + " characters";
  }
  return std::nullopt;
}

std::optional<std::string> webAccountClientProblem(std::string_view client) {
  // The reason is prefixed with the quoted client, so the caller sees which entry failed.
  if (const auto problem = clientEntryProblem(client)) return "client \"" + std::string(client) + "\": " + *problem;
  if (client.find(kClientSeparator) != std::string_view::npos) {
    return "client \"" + std::string(client) + "\": it holds a ','";
  }
  return std::nullopt;
}

std::string hashWebPassword(std::string_view password) {
  initialiseSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("not enough memory to hash a password");
  }
  return hash;
}

bool webPasswordMatches(const std::string& passwordHash, std::string_view password) {
  initialiseSodium();
  // The shape check runs first, so text that is no hash never reaches the verifier.
  return isPasswordHash(passwordHash) &&
         crypto_pwhash_str_verify(passwordHash.c_str(), password.data(), password.size()) == 0;
}

std::filesystem::path webAccountsFile() { return registryRoot() / "webaccounts"; }

std::string formatWebAccounts(const std::vector<WebAccount>& accounts) {
  std::string text = std::string(kWebAccountsHeader) + "\n";
  for (const WebAccount& account : accounts) {
    text += account.name + kFieldSeparator + account.passwordHash + kFieldSeparator;
    for (std::size_t i = 0; i < account.clients.size(); ++i) {
      // Example: clients a and b give "a,b"; no clients leave the line ending in a tab, which
      // reads back as an empty list.
      text += (i ? std::string(1, kClientSeparator) : "") + account.clients[i];
    }
    text += '\n';
  }
  return text;
}

std::vector<WebAccount> parseWebAccounts(std::string_view text) {
  if (text.empty()) throw WebAccountsDamaged("the file is empty");
  if (text.back() != '\n') throw WebAccountsDamaged("its last line is cut off");
  // The final LF is cut before splitting, so "H\nx\n" gives the lines "H" and "x" and no empty
  // last one; a header-only file yields no accounts.
  const std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
  if (lines.front() != kWebAccountsHeader) throw WebAccountsDamaged("line 1 is not the account file's header");
  std::vector<WebAccount> accounts;
  std::set<std::string> names;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    try {
      accounts.push_back(parseAccountLine(lines[i]));
    } catch (const WebAccountsDamaged& damage) {
      throw WebAccountsDamaged("line " + std::to_string(i + 1) + ": " + damage.what());
    }
    // Names already seen sit in the set; a second insert fails and reports the repeat.
    if (!names.insert(accounts.back().name).second) {
      throw WebAccountsDamaged("line " + std::to_string(i + 1) + ": account \"" + accounts.back().name +
                               "\" is there twice");
    }
  }
  return accounts;
}

std::optional<std::vector<WebAccount>> readWebAccounts(const std::filesystem::path& file) {
  std::error_code error;
  // Only a missing file means no accounts; any other status error falls through to
  // readRequiredFile, which raises it.
  if (std::filesystem::status(file, error).type() == std::filesystem::file_type::not_found) return std::nullopt;
  const std::string text = readRequiredFile(file, "the account file");
  try {
    return parseWebAccounts(text);
  } catch (const WebAccountsDamaged& damage) {
    throw WebAccountsDamaged("the account file " + file.string() + " is damaged (" + damage.what() + ")");
  }
}

void changeWebAccounts(const std::filesystem::path& file, const std::function<void(std::vector<WebAccount>&)>& change) {
  const std::filesystem::path folder = file.parent_path();
  std::error_code error;
  // The folder must exist before the lock file can be created in it.
  std::filesystem::create_directories(folder, error);
  if (error) throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
  std::filesystem::path lockFile = file;
  lockFile += ".lock";
  // Held from the read to the replace, so the list that change edits is the one written back.
  FileLock lock(lockFile);
  if (!lock.held()) throw std::runtime_error("cannot lock " + lockFile.string() + ": " + std::strerror(errno));
  // A read error throws here, before change runs, leaving the file untouched.
  std::vector<WebAccount> accounts = readWebAccounts(file).value_or(std::vector<WebAccount>{});
  change(accounts);
  if (!replaceFileAtomically(file, formatWebAccounts(accounts), {0600, ownerForFilesOf(folder)})) {
    throw std::runtime_error("cannot write the account file " + file.string() + ": " + std::strerror(errno));
  }
}

}  // namespace qv
