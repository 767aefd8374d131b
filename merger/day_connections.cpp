#include "day_connections.h"

#include <algorithm>
#include <vector>

#include "open_file_limit.h"

namespace qv {

namespace {

// A day file, its write-ahead log and the log's shared-memory index.
constexpr std::size_t kDescriptorsPerConnection = 3;
// The files of the turns in hand, the journal, the client list, the sums build.
constexpr std::size_t kReservedDescriptors = 256;
// Each holds about 140 KiB (its schema and statements): 700 MiB at most.
constexpr std::size_t kMostConnections = 5000;

}  // namespace

bool fileHasMoved(DbConnection& connection) {
  int moved = 1;
  if (sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return true;
  return moved != 0;
}

std::size_t DayConnections::capacityFor(std::size_t openFileLimit) {
  if (openFileLimit <= kReservedDescriptors) return 0;
  return std::min(kMostConnections, (openFileLimit - kReservedDescriptors) / kDescriptorsPerConnection);
}

DayConnections::DayConnections(std::optional<std::size_t> capacity)
    : capacity_(capacity.value_or(capacityFor(currentOpenFileLimit()))) {}

std::optional<DbConnection> DayConnections::take(const std::filesystem::path& dayFile, const std::string& date) {
  std::optional<DbConnection> taken;
  std::unordered_map<std::string, Kept> closing;
  {
    std::lock_guard lock(mutex_);
    enterDate(date, closing);
    const auto found = kept_.find(dayFile.string());
    if (found == kept_.end()) return std::nullopt;
    taken = std::move(found->second.connection);
    kept_.erase(found);
  }
  // Merging into a file that is no longer under its name would lose the rows.
  if (fileHasMoved(*taken)) return std::nullopt;
  return taken;
}

void DayConnections::keep(DbConnection connection, const std::string& date) {
  if (!connection.isOpen() || connection.inTransaction()) return;
  // Between turns the connection holds its statements, not pages it read.
  sqlite3_db_release_memory(connection.handle());
  std::unordered_map<std::string, Kept> closing;
  std::lock_guard lock(mutex_);
  enterDate(date, closing);
  if (closed_ || date != date_ || kept_.size() >= capacity_) return;
  const std::string file = connection.file().string();
  kept_.try_emplace(file, Kept{std::move(connection), std::chrono::steady_clock::now()});
}

void DayConnections::enterDate(const std::string& date, std::unordered_map<std::string, Kept>& closing) {
  if (date <= date_) return;
  closing.swap(kept_);
  date_ = date;
}

void DayConnections::closeIdle() {
  const auto idleSince = std::chrono::steady_clock::now() - kIdleTime;
  std::vector<DbConnection> closing;
  {
    std::lock_guard lock(mutex_);
    for (auto entry = kept_.begin(); entry != kept_.end();) {
      if (entry->second.lastUsed < idleSince) {
        closing.push_back(std::move(entry->second.connection));
        entry = kept_.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  // Closed outside the lock, so the turns go on meanwhile.
}

void DayConnections::closeAll() {
  std::unordered_map<std::string, Kept> closing;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closing.swap(kept_);
  }
}

void DayConnections::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

void DayConnections::setCapacity(std::size_t capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = capacity;
}

std::size_t DayConnections::size() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace qv
