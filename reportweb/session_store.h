#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "web_session.h"

namespace qv {

// The live sessions by identifier. An identifier is 128 random bits from the
// system's CSPRNG, as 32 hex digits. A session ends `timeout` after its last
// request; a request naming an ended or unknown session finds nothing and
// never brings it back. A session that began with a login is found only by
// a request that brings its browser's key (WebSession::boundTo); any other
// finds nothing and leaves it as it was.
//
// What clients can make the store hold is bounded: each client address keeps
// at most MaxSessionsPerAddress sessions (a new one ends that address's
// least recently used session), and the whole store at most MaxSessions (a
// new one then ends the least recently used session of the address that
// holds the most, so a crowd of addresses never locks out a new visitor; it
// only ends its own sessions). Finding a session costs the same however many
// there are; making one room in a full store grows with the log of the
// number of addresses.
class SessionStore {
 public:
  using Clock = std::chrono::steady_clock;

  // A browser opens a handful of sessions (tabs, reloads of the start page);
  // an office behind one NAT address a few dozen. More from one address is a
  // script, which only ends its own older sessions.
  static constexpr std::size_t MaxSessionsPerAddress = 64;
  // A session with its pages and results costs about 10 KB; 5,000 stay far
  // below the memory of a small server while exceeding any real audience.
  static constexpr std::size_t MaxSessions = 5000;

  explicit SessionStore(const WebSettings& settings) : settings_(settings) {}

  // Which limit, if any, a new session ended another session for.
  enum class Ended { None, AddressFull, StoreFull };
  struct Created {
    std::shared_ptr<WebSession> session;
    Ended ended = Ended::None;
  };
  // A new session for a browser at `clientAddress`, with the login it began with.
  Created create(const std::string& clientAddress, std::optional<WebSession::Login> login = std::nullopt);
  // The session of `id`, marked as used now; nullptr when there is none, or
  // when it belongs to a browser whose key is not among `browserKeys`.
  std::shared_ptr<WebSession> find(const std::string& id, const std::vector<std::string>& browserKeys = {});
  // Ends the session of `id` now (a logout, an account that changed).
  void remove(const std::string& id);
  // Frees the sessions whose time is up.
  void removeEnded();
  std::size_t size() const;

 private:
  // Identifiers of one address's sessions, the least recently used first.
  using UseOrder = std::list<std::string>;
  struct Entry {
    std::shared_ptr<WebSession> session;
    Clock::time_point lastRequest;
    std::string clientAddress;
    UseOrder::iterator useOrderPosition;
  };
  using Sessions = std::unordered_map<std::string, Entry>;

  // Removes an entry; its session is moved to `freed` so that it is
  // destroyed outside the lock.
  void erase(Sessions::iterator entry, std::shared_ptr<WebSession>& freed);
  // Keeps byCount_ in step when an address's number of sessions changes.
  void recount(const std::string& clientAddress, std::size_t before, std::size_t after);
  bool ended(const Entry& entry, Clock::time_point now) const;

  const WebSettings& settings_;
  mutable std::mutex mutex_;
  Sessions sessions_;
  std::unordered_map<std::string, UseOrder> byAddress_;
  // Every address with sessions by how many it holds; the last holds the most.
  std::set<std::pair<std::size_t, std::string>> byCount_;
};

// 32 hex digits of 128 random bits.
std::string newSessionId();

}  // namespace qv
