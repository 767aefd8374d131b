#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "log_root.h"
#include "sender_address.h"

namespace qv {

// Which senders have a client directory under the log root. Each answer is
// remembered for a second, so a steady stream costs one directory lookup per
// sender and second, and a directory the administrator creates is found
// within a second. The memory is bounded (a few MiB): a flood from ever new
// addresses only makes the lookups start over. The bound is far above the
// number of firewalls one machine carries, since a bound below it would make
// every lookup start over all the time.
class ClientDirectories {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRecheck{1};
  static constexpr std::size_t kMaxRemembered = 65536;

  // Forgets every answer and looks below `logRoot` (the normalised text) from now on.
  void reset(std::string logRoot);
  bool exists(const SenderAddress& sender, Clock::time_point now);

 private:
  struct Answer {
    bool exists;
    Clock::time_point checked;
  };
  LogRoot logRoot_;
  std::unordered_map<SenderAddress, Answer, SenderAddressHash> answers_;
};

}  // namespace qv
