#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "web_session.h"

namespace qv {

// The live sessions by identifier. An identifier is 128 random bits from the
// system's CSPRNG, as 32 hex digits. A session ends `timeout` after its last
// request; a request naming an ended or unknown session finds nothing and
// never brings it back.
class SessionStore {
 public:
  using Clock = std::chrono::steady_clock;

  SessionStore(const WebSettings& settings) : settings_(settings) {}

  std::shared_ptr<WebSession> create();
  // The session of `id`, marked as used now; nullptr when there is none.
  std::shared_ptr<WebSession> find(const std::string& id);
  // Frees the sessions whose time is up.
  void removeEnded();
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<WebSession> session;
    Clock::time_point lastRequest;
  };
  const WebSettings& settings_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> sessions_;
};

// 32 hex digits of 128 random bits.
std::string newSessionId();

}  // namespace qv
