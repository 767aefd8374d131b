/*
 * Keeps the round-robin order of merge turns as a queue of waiting clients beside a state per
 * client. offer, take and finished move each client between Waiting, InTurn and InTurnAndOffered,
 * and a client leaves both when its turn ends with nothing more to do.
 */
#include "client_turns.h"

namespace qv {

void ClientTurns::offer(const std::string& client) {
  auto [found, added] = states_.try_emplace(client, State::Waiting);
  if (added) {
    waiting_.push_back(client);
  } else if (found->second == State::InTurn) {
    found->second = State::InTurnAndOffered;
  }
}

std::optional<std::string> ClientTurns::take() {
  if (waiting_.empty()) return std::nullopt;
  std::string client = std::move(waiting_.front());
  waiting_.pop_front();
  states_[client] = State::InTurn;
  ++inTurn_;
  return client;
}

bool ClientTurns::finished(const std::string& client, bool moreWork) {
  const auto found = states_.find(client);
  // An unknown client returns false; a client still Waiting never had its turn taken, so inTurn_
  // is left as it is and true is returned.
  if (found == states_.end() || found->second == State::Waiting) return found != states_.end();
  --inTurn_;
  if (moreWork || found->second == State::InTurnAndOffered) {
    found->second = State::Waiting;
    waiting_.push_back(client);
    return true;
  }
  states_.erase(found);
  return false;
}

std::vector<std::string> ClientTurns::clearWaiting() {
  for (const std::string& client : waiting_) states_.erase(client);
  std::vector<std::string> forgotten(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return forgotten;
}

}  // namespace qv
