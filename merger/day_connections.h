#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "db/connection.h"

namespace qv {

// Whether the file open on `connection` was removed or replaced since it was
// opened (or cannot be told): what is written there would be lost.
bool fileHasMoved(DbConnection& connection);

// The day-file connections that merge turns leave open for the next turn of
// their client. Opening a day file reads its schema, and a merge prepares
// its statements anew on every new connection: with a minute file or two per
// client and turn, that was most of a merge's cost. A kept connection holds
// its prepared statements (DbConnection::reused) and no lock between turns:
// reports, the background sums build and other writers use the file as if it
// were closed.
//
// Bounded: at most `capacity` connections (each holds three descriptors),
// only of the date being merged into; one not used for kIdleTime is closed,
// and so is every one at a stop or pause. When full, a new connection is
// closed rather than one kept: the workers serve the clients round robin, so
// evicting the oldest would keep the connections of the clients served
// longest ago, that is, none that is used again. A connection is taken by
// one turn at a time. Thread-safe.
class DayConnections {
 public:
  // Longer than a tick, so a client that merges every minute keeps its connection.
  static constexpr std::chrono::minutes kIdleTime{3};

  // The most connections kept under an open-file limit of `openFileLimit`,
  // leaving room for the files of the turns in hand.
  static std::size_t capacityFor(std::size_t openFileLimit);

  // `capacity` defaults to capacityFor the process's open-file limit now.
  explicit DayConnections(std::optional<std::size_t> capacity = std::nullopt);

  // The connection kept on `dayFile` of `date` ("yyyymmdd", the date turns
  // merge into), if any, and if the name still names the file it has open (a
  // day file removed or replaced meanwhile is closed). The caller has it
  // alone until it keeps it again. The first take or keep of a later date
  // closes the connections of the dates before: no turn merges there any
  // more, and retention may remove their files.
  std::optional<DbConnection> take(const std::filesystem::path& dayFile, const std::string& date);

  // Keeps a connection (without a transaction) on the day file of `date` for
  // the next turn, unless full, closed, of another date than the turns now
  // merge into, or one on that file is kept already; otherwise closes it.
  void keep(DbConnection connection, const std::string& date);

  // Closes the connections not used for kIdleTime (clients that stopped sending).
  void closeIdle();

  // Closes every connection and keeps none until reopened.
  void closeAll();
  void reopen();

  void setCapacity(std::size_t capacity);
  std::size_t size() const;

 private:
  struct Kept {
    DbConnection connection;
    std::chrono::steady_clock::time_point lastUsed;
  };

  // A later date than any before: its first turn closes the connections of
  // the earlier ones (handed to `closing`, closed after the lock is left).
  void enterDate(const std::string& date, std::unordered_map<std::string, Kept>& closing);

  mutable std::mutex mutex_;
  std::size_t capacity_;
  bool closed_ = false;
  std::string date_;
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace qv
