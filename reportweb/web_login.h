#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lasting_problems.h"
#include "login_throttle.h"
#include "refusal_journal.h"
#include "web_accounts.h"

namespace qv {

// The report server's accounts and logins. The account file is looked at at
// each request (its identity and time of change) and read again when it has
// changed, so an account added, changed or removed counts from the next
// request on. No file, or a file without accounts: the reports are open to
// everyone. A file that cannot be read or is damaged is never taken for
// "no accounts": the server then serves nothing until it is mended.
//
// The journal hears what the file says at start (announce) and whenever that
// changes, every login with the client's address (the password never), and
// the beginning and end of an episode of logins refused by the throttle.
class WebLogin {
 public:
  using Clock = LoginThrottle::Clock;

  WebLogin(std::filesystem::path accountsFile, LastingProblems::Report journal);

  struct Accounts {
    enum class State { None, Some, Unreadable };
    State state = State::None;
    std::vector<WebAccount> list;
    std::string problem;  // why the file cannot be used, when Unreadable

    const WebAccount* find(std::string_view name) const;
  };
  // What the account file says now.
  std::shared_ptr<const Accounts> accounts();
  // Journals what the account file says now (at the server's start).
  void announce();

  struct Attempt {
    enum class Outcome { LoggedIn, Refused, Throttled, Unavailable };
    Outcome outcome = Outcome::Refused;
    WebAccount account = {};              // of LoggedIn, as it is now
    Clock::duration wait = {};            // of Throttled
  };
  // A login from `address`. Each attempt that the throttle lets through
  // costs one password check, also for a name that is no account, so its
  // time says nothing of which names exist. Unavailable: no accounts to log
  // into, or an account file that cannot be read.
  Attempt logIn(std::string_view name, std::string_view password, const std::string& address,
                Clock::time_point now = Clock::now());

  // Ends the episodes of throttled logins that have been quiet for a minute.
  void closeQuietCauses() { throttled_.closeQuietCauses(); }

 private:
  // What identifies one version of the file: a replaced or edited file has
  // another inode, size or time of change. A file that cannot be looked at
  // is known by its error.
  struct FileStamp {
    int error = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const FileStamp& other) const;
  };
  FileStamp stampOfFile() const;
  Accounts readAccounts() const;
  // The hash that a name without an account is checked against, made once.
  const std::string& standInHash();

  const std::filesystem::path file_;
  const LastingProblems::Report journal_;
  LoginThrottle throttle_;
  RefusalJournal throttled_;

  std::mutex mutex_;
  std::optional<FileStamp> seen_;  // of the file when accounts_ was read
  std::shared_ptr<const Accounts> accounts_;
  std::string journaledState_;

  std::once_flag standInMade_;
  std::string standInHash_;
};

}  // namespace qv
