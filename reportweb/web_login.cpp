/*
 * Decides, for each request, which web accounts apply and whether a login succeeds. accounts()
 * looks at the file under the mutex and reuses the cached snapshot while the FileStamp is
 * unchanged. When the stamp changes, it rereads the file, or records why it cannot, and journals
 * the one-line state only when that line differs from the last one journaled. logIn() takes that
 * snapshot, answers Unavailable when there is no usable list, asks the throttle, then checks
 * exactly one password hash.
 */
#include "web_login.h"

#include <cerrno>
#include <cstring>

namespace qv {
namespace {

// A typed name as the journal may show it: no longer than a name can be,
// control characters (which could forge journal lines) as '?'.
std::string journalName(std::string_view name) {
  // Truncating before replacing keeps the entry short even for a huge typed name; bytes 0x00 to
  // 0x1f and 0x7f become '?', and every other byte, UTF-8 ones included, passes unchanged.
  std::string text(name.substr(0, kMaxWebAccountNameBytes));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return "\"" + text + "\"";
}

std::string stateLine(const WebLogin::Accounts& accounts) {
  switch (accounts.state) {
    case WebLogin::Accounts::State::None:
      return "no web accounts: the reports are open to everyone who reaches the port";
    case WebLogin::Accounts::State::Some:
      return std::to_string(accounts.list.size()) + " web account" + (accounts.list.size() == 1 ? "" : "s") +
             ": every page needs a login";
    case WebLogin::Accounts::State::Unreadable:
      return accounts.problem + "; every request is refused until it is mended";
  }
  return "";
}

}  // namespace

// Two failed looks with the same errno compare equal, so a lasting stat failure is evaluated once
// and then served from the cache.
bool WebLogin::FileStamp::operator==(const FileStamp& other) const {
  return error == other.error && device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

const WebAccount* WebLogin::Accounts::find(std::string_view name) const {
  for (const WebAccount& account : list) {
    if (account.name == name) return &account;
  }
  return nullptr;
}

// journal_ is declared before throttled_, so it copies the report before throttled_ takes it by
// move.
WebLogin::WebLogin(std::filesystem::path accountsFile, LastingProblems::Report journal)
    : file_(std::move(accountsFile)), journal_(journal), throttled_(std::move(journal), {"refusing logins", "refused"}) {}

WebLogin::FileStamp WebLogin::stampOfFile() const {
  struct stat status {};
  // A path whose directory part is a file counts as a missing file, so it leads to readAccounts as
  // ENOENT does, not to Unreadable.
  if (::stat(file_.c_str(), &status) != 0) return {errno == ENOTDIR ? ENOENT : errno};
  return {0, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

WebLogin::Accounts WebLogin::readAccounts() const {
  Accounts accounts;
  try {
    // A missing list and an empty one both leave the state None; only a thrown error makes the
    // file Unreadable.
    if (auto list = readWebAccounts(file_); list && !list->empty()) {
      accounts.state = Accounts::State::Some;
      accounts.list = std::move(*list);
    }
  } catch (const std::exception& problem) {
    accounts.state = Accounts::State::Unreadable;
    accounts.problem = problem.what();
  }
  return accounts;
}

std::shared_ptr<const WebLogin::Accounts> WebLogin::accounts() {
  std::lock_guard lock(mutex_);
  const FileStamp stamp = stampOfFile();
  if (seen_ && *seen_ == stamp) return accounts_;
  // A file replaced between the look and the read is looked at again at the next request.
  accounts_ = std::make_shared<const Accounts>(stamp.error && stamp.error != ENOENT
                                                   ? Accounts{Accounts::State::Unreadable, {},
                                                              "cannot look at the account file " + file_.string() +
                                                                  ": " + std::strerror(stamp.error)}
                                                   : readAccounts());
  seen_ = stamp;
  // Journaled only when the line changes: a count going from 2 to 3 is logged, but a password
  // edited without changing the count is not.
  if (const std::string line = stateLine(*accounts_); line != journaledState_) {
    journaledState_ = line;
    journal_(line);
  }
  return accounts_;
}

void WebLogin::announce() {
  {
    std::lock_guard lock(mutex_);
    seen_.reset();
    journaledState_.clear();
  }
  accounts();
}

const std::string& WebLogin::standInHash() {
  std::call_once(standInMade_, [this] { standInHash_ = hashWebPassword("no account has this password"); });
  return standInHash_;
}

WebLogin::Attempt WebLogin::logIn(std::string_view name, std::string_view password, const std::string& address,
                                  Clock::time_point now) {
  const auto current = accounts();
  // Checked before the throttle, so attempts made while no account applies never count as
  // failures.
  if (current->state != Accounts::State::Some) return {Attempt::Outcome::Unavailable};
  if (const auto wait = throttle_.wait(address, name, now); wait > Clock::duration::zero()) {
    throttled_.refused(std::to_string(LoginThrottle::MaxFailures) +
                       " failed logins within a minute from one address or for one name (its logins wait)");
    return {Attempt::Outcome::Throttled, {}, wait};
  }
  const WebAccount* account = current->find(name);
  const bool matches = webPasswordMatches(account ? account->passwordHash : standInHash(), password);
  if (!account || !matches) {
    throttle_.failed(address, name, now);
    journal_("login refused for " + journalName(name) + " from " + address + ": wrong name or password");
    return {Attempt::Outcome::Refused};
  }
  journal_("login of " + journalName(name) + " from " + address);
  return {Attempt::Outcome::LoggedIn, *account};
}

}  // namespace qv
