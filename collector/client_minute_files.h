#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"

namespace qv {

// The collector's open minute files: one connection per client, open on that
// client's file of the current minute, so that interleaved senders never
// reopen files for every datagram.
//
// Rows are committed in groups across datagrams: every row is committed within
// kCommitDelay of its datagram, and a client's file is committed and closed
// once its minute has passed, so the merger finds it complete and closed.
class ClientMinuteFiles {
 public:
  static constexpr std::chrono::milliseconds kCommitDelay{50};

  // The client's connection, open on `file` of minute `minute`; the file is
  // created with its table and index when missing. Empty when the file can be
  // neither created nor opened: the datagram is then dropped, and its rows
  // never go into another file.
  DbConnection* connectionOn(const std::string& client, const std::filesystem::path& file, const std::string& minute);

  // Executes the statements in order in the current commit group; the first
  // rejected statement ends them, and the rows before it stay.
  void executeInOrder(DbConnection& connection, const std::vector<std::string>& statements);

  // Commits a group that is due, and commits and closes the files of every
  // minute other than `currentMinute`.
  void flushDue(const std::string& currentMinute);

  // Commits and closes every file.
  void closeAll();

 private:
  struct ClientFile {
    DbConnection connection;
    std::string minute;
  };
  void commit(DbConnection& connection);

  std::map<std::string, ClientFile> clients_;
  std::optional<std::chrono::steady_clock::time_point> groupStarted_;
};

}  // namespace qv
