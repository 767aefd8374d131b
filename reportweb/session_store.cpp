#include "session_store.h"

#include <sys/random.h>

#include <cstdio>
#include <stdexcept>

namespace qv {

std::string newSessionId() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random numbers for a session identifier");
    got += static_cast<std::size_t>(n);
  }
  std::string id;
  for (unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    id += hex;
  }
  return id;
}

std::shared_ptr<WebSession> SessionStore::create() {
  removeEnded();
  auto session = std::make_shared<WebSession>(newSessionId(), settings_);
  std::lock_guard lock(mutex_);
  sessions_[session->id()] = {session, Clock::now()};
  return session;
}

std::shared_ptr<WebSession> SessionStore::find(const std::string& id) {
  removeEnded();
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  found->second.lastRequest = Clock::now();
  return found->second.session;
}

void SessionStore::removeEnded() {
  std::vector<std::shared_ptr<WebSession>> ended;  // freed outside the lock
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  for (auto entry = sessions_.begin(); entry != sessions_.end();) {
    if (now - entry->second.lastRequest >= settings_.sessionTimeout) {
      ended.push_back(std::move(entry->second.session));
      entry = sessions_.erase(entry);
    } else {
      ++entry;
    }
  }
}

std::size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace qv
