/*
 * Remembers, for each sender, whether its client directory exists under the log root, and asks the
 * filesystem again once an answer is kRecheck old.
 */
#include "client_directories.h"

#include <filesystem>

#include "address_text.h"

namespace qv {

void ClientDirectories::reset(std::string logRoot) {
  logRoot_ = LogRoot(std::move(logRoot));
  answers_.clear();
}

bool ClientDirectories::exists(const SenderAddress& sender, Clock::time_point now) {
  auto found = answers_.find(sender);
  if (found != answers_.end() && now - found->second.checked < kRecheck) return found->second.exists;
  // A new sender that arrives when the table is full clears every answer instead of evicting one.
  if (found == answers_.end() && answers_.size() >= kMaxRemembered) answers_.clear();
  std::error_code error;
  const bool exists = std::filesystem::is_directory(logRoot_.clientDirectory(canonicalAddressText(sender)).path(), error);
  answers_[sender] = {exists, now};
  return exists;
}

}  // namespace qv
