#include "client_minute_files.h"

#include "db/db_error.h"
#include "log_files.h"

namespace qv {

DbConnection* ClientMinuteFiles::connectionOn(const std::string& client, const std::filesystem::path& file,
                                              const std::string& minute) {
  ClientFile& entry = clients_[client];
  if (entry.connection.isOpen() && entry.connection.file() == file) return &entry.connection;
  commit(entry.connection);
  entry.connection.close();
  entry.minute = minute;
  // The database layer's errors end the datagram silently, as every error of
  // the collector's work does.
  try {
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
      entry.connection.open(file);
    } else {
      CreateLogDatabase(file, LogFileKind::Minute, entry.connection);
    }
  } catch (const DbError&) {
    entry.connection.close();
    return nullptr;
  }
  return &entry.connection;
}

void ClientMinuteFiles::executeInOrder(DbConnection& connection, const std::vector<std::string>& statements) {
  try {
    for (const auto& statement : statements) {
      if (!connection.inTransaction()) {
        connection.beginTransaction();
        if (!groupStarted_) groupStarted_ = std::chrono::steady_clock::now();
      }
      connection.execute(statement);
    }
  } catch (const DbError&) {
    // A rejected row ends its datagram; the rows of the group before it stay.
  }
}

void ClientMinuteFiles::commit(DbConnection& connection) {
  if (!connection.inTransaction()) return;
  try {
    connection.commit();
  } catch (const DbError&) {
    // The file is busy or broken beyond the busy timeout: the group is lost.
    connection.rollback();
  }
}

void ClientMinuteFiles::flushDue(const std::string& currentMinute) {
  const bool groupDue = groupStarted_ && std::chrono::steady_clock::now() - *groupStarted_ >= kCommitDelay;
  for (auto it = clients_.begin(); it != clients_.end();) {
    ClientFile& entry = it->second;
    if (groupDue) commit(entry.connection);
    if (entry.minute != currentMinute) {
      commit(entry.connection);
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
  if (groupDue) groupStarted_.reset();
}

void ClientMinuteFiles::closeAll() {
  for (auto& [client, entry] : clients_) commit(entry.connection);
  clients_.clear();
  groupStarted_.reset();
}

}  // namespace qv
