#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "web_session.h"

namespace qv {

// The live sessions by identifier. An identifier is 128 random bits from the
// system's CSPRNG, as 32 hex digits. A session ends `timeout` after its last
// request; a request naming an ended or unknown session finds nothing and
// never brings it back.
//
// What clients can make the store hold is bounded: each client address keeps
// at most MaxSessionsPerAddress sessions (a new one ends that address's
// longest idle session), and the whole store at most MaxSessions (a new one
// is then refused). Finding a session costs the same however many there are.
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

  // A new session for a browser at `clientAddress`; nullptr when the store
  // is full.
  std::shared_ptr<WebSession> create(const std::string& clientAddress);
  // The session of `id`, marked as used now; nullptr when there is none.
  std::shared_ptr<WebSession> find(const std::string& id);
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
  bool ended(const Entry& entry, Clock::time_point now) const;

  const WebSettings& settings_;
  mutable std::mutex mutex_;
  Sessions sessions_;
  std::unordered_map<std::string, UseOrder> byAddress_;
};

// 32 hex digits of 128 random bits.
std::string newSessionId();

}  // namespace qv
