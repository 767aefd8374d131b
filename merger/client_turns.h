#pragma once

#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

// The order in which the merge workers serve the clients: round robin, one
// turn at a time. A client offered while it waits keeps its place; offered
// while in a turn, it gets another turn after it. A client that still has
// work when its turn ends goes to the back, so one client with a long
// backlog never holds back the others. Not thread-safe: the caller locks.
class ClientTurns {
 public:
  // Gives `client` a turn unless it has one coming already.
  void offer(const std::string& client);
  // The client whose turn comes now, if any waits; it is in its turn until finished.
  std::optional<std::string> take();
  // Ends the client's turn; it waits again (true) when it has more work or
  // was offered meanwhile.
  bool finished(const std::string& client, bool moreWork);
  // Forgets every waiting client and returns them; those in a turn are
  // forgotten when their turn ends.
  std::vector<std::string> clearWaiting();

  bool anyWaiting() const { return !waiting_.empty(); }
  int inTurn() const { return inTurn_; }

 private:
  enum class State { Waiting, InTurn, InTurnAndOffered };
  std::deque<std::string> waiting_;
  std::unordered_map<std::string, State> states_;
  int inTurn_ = 0;
};

}  // namespace qv
