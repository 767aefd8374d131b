/*
 * Keeps the live sessions in three structures under one mutex: sessions_ maps an identifier to its
 * entry, byAddress_ holds each address's identifiers with the least recently used first, and
 * byCount_ orders addresses by how many sessions they hold. create, find, remove and removeEnded
 * each take the lock, and every removal goes through erase, which keeps all three in step. Each of
 * them declares its freed holder before the lock, so a removed session is destroyed only after the
 * lock is released.
 */
#include "session_store.h"

#include <sys/random.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace qv {

// getrandom may return fewer bytes than asked, hence the loop. Each byte becomes two lower-case
// hex digits, so 16 bytes give 32 characters, e.g. byte 0x0a gives "0a".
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

bool SessionStore::ended(const Entry& entry, Clock::time_point now) const {
  // The comparison is >=, so a session whose last request was exactly the timeout ago has already
  // ended.
  return now - entry.lastRequest >= settings_.sessionTimeout;
}

// A count of zero has no entry, so an address leaves byCount_ with its last session; going from 3
// to 4 replaces (3, address) with (4, address).
void SessionStore::recount(const std::string& clientAddress, std::size_t before, std::size_t after) {
  if (before > 0) byCount_.erase({before, clientAddress});
  if (after > 0) byCount_.emplace(after, clientAddress);
}

void SessionStore::erase(Sessions::iterator entry, std::shared_ptr<WebSession>& freed) {
  const auto address = byAddress_.find(entry->second.clientAddress);
  address->second.erase(entry->second.useOrderPosition);
  // The address's list is already one shorter here, so the count before was its size plus one.
  recount(address->first, address->second.size() + 1, address->second.size());
  if (address->second.empty()) byAddress_.erase(address);
  freed = std::move(entry->second.session);
  sessions_.erase(entry);
}

// The session and its identifier are made before the lock is taken. At most one other session ends
// per call: the address's own oldest when it is at its limit, otherwise, in a full store, the
// oldest of the address that byCount_ ranks last.
SessionStore::Created SessionStore::create(const std::string& clientAddress, std::optional<WebSession::Login> login) {
  Created created{std::make_shared<WebSession>(newSessionId(), settings_, std::move(login))};
  std::shared_ptr<WebSession> freed;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  if (const auto own = byAddress_.find(clientAddress);
      own != byAddress_.end() && own->second.size() >= MaxSessionsPerAddress) {
    erase(sessions_.find(own->second.front()), freed);
    created.ended = Ended::AddressFull;
  } else if (sessions_.size() >= MaxSessions) {
    erase(sessions_.find(byAddress_.at(byCount_.rbegin()->second).front()), freed);
    created.ended = Ended::StoreFull;
  }
  UseOrder& order = byAddress_[clientAddress];
  order.push_back(created.session->id());
  recount(clientAddress, order.size() - 1, order.size());
  // The stored position is the list's new last element; list iterators stay valid through later
  // splices and erasures of other elements.
  sessions_[created.session->id()] = {created.session, Clock::now(), clientAddress, std::prev(order.end())};
  return created;
}

std::shared_ptr<WebSession> SessionStore::find(const std::string& id, const std::vector<std::string>& browserKeys) {
  std::shared_ptr<WebSession> freed;
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  // A key mismatch returns before the timeout check, so the session is neither ended nor
  // refreshed.
  if (found == sessions_.end() || !found->second.session->boundTo(browserKeys)) return nullptr;
  const auto now = Clock::now();
  if (ended(found->second, now)) {
    erase(found, freed);
    return nullptr;
  }
  found->second.lastRequest = now;
  UseOrder& order = byAddress_[found->second.clientAddress];
  // splice moves the node to the most recently used end without invalidating useOrderPosition.
  order.splice(order.end(), order, found->second.useOrderPosition);
  return found->second.session;
}

void SessionStore::remove(const std::string& id) {
  std::shared_ptr<WebSession> freed;
  std::lock_guard lock(mutex_);
  if (const auto found = sessions_.find(id); found != sessions_.end()) erase(found, freed);
}

void SessionStore::removeEnded() {
  std::vector<std::shared_ptr<WebSession>> ended;  // freed outside the lock
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  for (auto entry = sessions_.begin(); entry != sessions_.end();) {
    // next is taken first because erase invalidates entry.
    const auto next = std::next(entry);
    if (this->ended(entry->second, now)) erase(entry, ended.emplace_back());
    entry = next;
  }
}

std::size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace qv
