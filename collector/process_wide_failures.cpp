/*
 * Sorts a minute file failure into a process-wide cause or none, and keeps one open episode per
 * cause so the problem journal gets one start line and one end line however many clients fail.
 * failed() opens or refreshes the episode of a cause, written() marks every open episode as having
 * seen a success, and endRecovered() closes the episodes that saw a write and have been quiet for
 * kQuietTime.
 */
#include "process_wide_failures.h"

#include <sqlite3.h>

#include <cerrno>

namespace qv {
namespace {

std::string subjectOf(const std::string& cause) { return "process-wide " + cause; }

}  // namespace

std::optional<std::string> processWideCause(const DbError& error) {
  switch (error.systemError()) {
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    default:
      break;
  }
  // The low byte of an extended SQLite result code is its primary code, so every extended variant
  // of SQLITE_FULL also counts as a full disk.
  if ((error.engineCode() & 0xff) == SQLITE_FULL) return "the disk is full";
  return std::nullopt;
}

void ProcessWideFailures::failed(const std::string& cause, const std::string& client, const std::string& logRoot,
                                 Clock::time_point now) {
  Episode& episode = open_[cause];
  episode.logRoot = logRoot;
  episode.clients.insert(client);
  episode.lastFailure = now;
  // A new failure clears the flag, so a write made before this failure no longer counts toward
  // ending the episode.
  episode.writtenSince = false;
  problems_.failed(subjectOf(cause),
                   "cannot write minute files in " + logRoot + ": " + cause + " (first for client " + client +
                       "); the datagrams of every client whose file cannot be written are dropped, and each file is "
                       "tried again a few times a second",
                   cause);
}

void ProcessWideFailures::written() {
  for (auto& [cause, episode] : open_) episode.writtenSince = true;
}

void ProcessWideFailures::endRecovered(Clock::time_point now) {
  for (auto episode = open_.begin(); episode != open_.end();) {
    // Example: with a last failure at 12:00:00 and a write since, the episode stays open until now
    // reaches 12:00:10.
    if (!episode->second.writtenSince || now - episode->second.lastFailure < kQuietTime) {
      ++episode;
      continue;
    }
    const std::size_t clients = episode->second.clients.size();
    problems_.succeeded(subjectOf(episode->first),
                        "minute files in " + episode->second.logRoot + " can be written again (" + episode->first +
                            "); it hit " + std::to_string(clients) + (clients == 1 ? " client" : " clients"));
    episode = open_.erase(episode);
  }
}

}  // namespace qv
