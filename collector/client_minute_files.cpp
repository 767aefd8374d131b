#include "client_minute_files.h"

#include <filesystem>

#include "address_text.h"
#include "db/db_error.h"
#include "failure_reason.h"
#include "line_parser.h"
#include "log_files.h"

namespace qv {
namespace {

// What has the problem when a client's minute files cannot be written.
std::string problemSubject(const std::string& address) { return "minute files of client " + address; }

// Whether the database refused the row itself (a value too long for its
// column, a length that is no number, thirteen values), as opposed to the
// file failing (disk full, no permission, a broken or busy file).
bool isRejectedRow(const DbError& error) {
  const int primary = error.engineCode() & 0xff;
  return error.engineCode() == 0 || primary == SQLITE_CONSTRAINT || primary == SQLITE_ERROR ||
         primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG;
}

}  // namespace

const ClientMinuteFiles::ArrivalStamp& ClientMinuteFiles::stampOf(const LocalDateTime& arrival) {
  if (arrival.minute != stamp_.minute || arrival.hour != stamp_.hour || arrival.day != stamp_.day ||
      arrival.month != stamp_.month || arrival.year != stamp_.year) {
    stamp_ = {arrival.year, arrival.month, arrival.day, arrival.hour, arrival.minute,
              minuteStamp(arrival), twoDigits(arrival.hour), twoDigits(arrival.minute)};
  }
  return stamp_;
}

void ClientMinuteFiles::store(const SenderAddress& sender, const LocalDateTime& arrival, std::string_view line) {
  const ArrivalStamp& stamp = stampOf(arrival);
  auto [found, added] = clients_.try_emplace(sender);
  ClientFile& client = found->second;
  if (added) client.address = canonicalAddressText(sender);
  if (!openOn(client, stamp.minuteStamp)) {
    ++counters_.datagramsWithoutFile;
    return;
  }
  const auto rows = BuildRowValues(line, stamp.hourText, stamp.minuteText);
  if (rows.empty()) {
    ++counters_.linesNotStorable;
    return;
  }
  std::size_t stored = 0;
  try {
    beginGroup(sender, client);
    for (const RowValues& row : rows) {
      client.insert->insert(row);
      ++client.uncommittedRows;
      ++stored;
    }
  } catch (const DbError& error) {
    if (isRejectedRow(error)) {
      // A rejected in row takes its out row along; the rows before stay.
      counters_.rowsRejected += rows.size() - stored;
    } else {
      counters_.rowsLost += rows.size() - stored;
      writeFailed(client, error);
    }
  }
}

bool ClientMinuteFiles::openOn(ClientFile& client, const std::string& minute) {
  if (client.connection.isOpen() && client.minute == minute) return true;
  // The rows of the file in hand stay in it before the connection moves on.
  finish(client);
  if (client.failing && Clock::now() < client.retryAt) return false;
  const auto file = logRoot_.clientDirectory(client.address).minuteFile(minute);
  try {
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
      // Opening writes nothing, so it proves nothing about a full disk.
      client.connection.open(file);
    } else {
      // Rows are only appended while the minute lasts; the index follows when
      // the file is finished. The writer never waits for the disk, so that
      // the first rows of a minute are committed as soon as any others.
      CreateLogDatabase(file, LogFileKind::Minute, client.connection, LogIndexTiming::WhenFilled,
                        CreationSync::LeaveToKernel);
      writable(client);
    }
    // The writer keeps the file to itself until it closes it, so a group's
    // transaction takes no lock calls: with one row per client and group at
    // thousands of clients, those calls were a fifth of the writer's time. No
    // other process needs a file of the minute in hand: the merger takes a
    // minute's files two minutes after its end, and the writer closes the files
    // of a passed minute at its turn.
    client.connection.execute("PRAGMA locking_mode=EXCLUSIVE");
    // Nothing the writer does waits for the disk; the indexer makes the disk
    // hold the finished file, and a stop the files it leaves.
    client.connection.execute("PRAGMA synchronous=OFF");
    client.connection.execute("PRAGMA wal_autocheckpoint=" + std::to_string(kLogPages));
    client.connection.keepLogAtClose();
    client.insert.emplace(client.connection);
  } catch (const DbError& error) {
    writeFailed(client, error);
    return false;
  }
  client.minute = minute;
  return true;
}

void ClientMinuteFiles::writable(ClientFile& client) {
  processWide_.written();
  if (!client.failing) return;
  problems_.succeeded(problemSubject(client.address),
                      "the minute files of client " + client.address + " can be written again");
  client.failing = false;
}

void ClientMinuteFiles::beginGroup(const SenderAddress& sender, ClientFile& client) {
  if (client.connection.inTransaction()) return;
  client.connection.beginTransaction();
  inGroup_.push_back(sender);
  if (!groupStarted_) groupStarted_ = Clock::now();
}

void ClientMinuteFiles::commit(ClientFile& client) {
  if (!client.connection.inTransaction()) return;
  try {
    client.connection.commit();
    counters_.rowsStored += client.uncommittedRows;
    if (client.uncommittedRows > 0) writable(client);
    client.uncommittedRows = 0;
  } catch (const DbError& error) {
    writeFailed(client, error);
  }
}

void ClientMinuteFiles::finish(ClientFile& client) {
  commit(client);
  if (!client.connection.isOpen()) return;
  std::filesystem::path finished = client.connection.file();
  close(client);
  indexer_.add(std::move(finished));
}

void ClientMinuteFiles::close(ClientFile& client) {
  client.insert.reset();
  client.connection.close();
  client.minute.clear();
}

void ClientMinuteFiles::writeFailed(ClientFile& client, const DbError& error) {
  // The uncommitted rows of the group go with the rollback that closing does.
  counters_.rowsLost += client.uncommittedRows;
  client.uncommittedRows = 0;
  close(client);
  client.retryAt = Clock::now() + kRetryDelay;
  client.failing = true;
  if (const auto cause = processWideCause(error)) {
    processWide_.failed(*cause, client.address, logRoot_.path().string(), Clock::now());
    return;
  }
  const std::string reason = failureReason(error);
  problems_.failed(problemSubject(client.address),
                   "cannot write the minute files of client " + client.address + " in " + logRoot_.path().string() +
                       ": " + reason + "; its datagrams are dropped, and the file is tried again a few times a second",
                   reason);
}

void ClientMinuteFiles::flushDue(const std::string& currentMinute, bool nothingWaits) {
  processWide_.endRecovered(Clock::now());
  if (groupStarted_ && Clock::now() - *groupStarted_ >= kCommitDelay) {
    for (const SenderAddress& sender : inGroup_) {
      if (const auto found = clients_.find(sender); found != clients_.end()) commit(found->second);
    }
    inGroup_.clear();
    groupStarted_.reset();
  }
  // Files move on to a new minute only when a minute passes: only then is
  // every open file looked at.
  const std::string& arrivalMinute = nothingWaits ? currentMinute : stamp_.minuteStamp;
  if (currentMinute == sweptCurrentMinute_ && arrivalMinute == sweptArrivalMinute_) return;
  sweptCurrentMinute_ = currentMinute;
  sweptArrivalMinute_ = arrivalMinute;
  for (auto it = clients_.begin(); it != clients_.end();) {
    ClientFile& client = it->second;
    if (client.connection.isOpen() && client.minute != currentMinute && client.minute != arrivalMinute) {
      finish(client);
    }
    if (!client.connection.isOpen() && !client.failing) {
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void ClientMinuteFiles::closeAll() {
  for (auto& [sender, client] : clients_) {
    commit(client);
    close(client);
  }
  clients_.clear();
  inGroup_.clear();
  groupStarted_.reset();
  sweptCurrentMinute_.clear();
  sweptArrivalMinute_.clear();
}

}  // namespace qv
