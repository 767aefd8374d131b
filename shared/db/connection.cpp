#include "db/connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "db/address_check.h"
#include "db/db_error.h"
#include "db/statement.h"
#include "db/text_width.h"

namespace qv {
namespace {

constexpr const char* kSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

}  // namespace

void createDatabaseFile(const std::filesystem::path& file, JournalMode journal, CreationSync sync) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw DbError("cannot create database " + file.string() + ": " + std::strerror(errno), 0, errno);
  }
  ::close(fd);
  // The mode is kept in the file, so every later connection uses it; a new
  // file has a rollback journal.
  try {
    DbConnection connection(file);
    if (sync == CreationSync::LeaveToKernel) connection.execute("PRAGMA synchronous=OFF");
    if (journal == JournalMode::WriteAhead) connection.execute("PRAGMA journal_mode=WAL");
  } catch (...) {
    deleteDatabaseFile(file);
    throw;
  }
}

bool deleteDatabaseFile(const std::filesystem::path& file) {
  // The file goes first: a crash part way leaves side files without their
  // database, never a database without the log that holds its last commits.
  const bool removed = ::unlink(file.c_str()) == 0;
  for (const char* suffix : kSideFileSuffixes) {
    ::unlink((file.string() + suffix).c_str());
  }
  return removed;
}

std::uintmax_t databaseFileSize(const std::filesystem::path& file) {
  std::uintmax_t bytes = 0;
  const auto add = [&](const std::filesystem::path& each) {
    std::error_code missing;
    const std::uintmax_t size = std::filesystem::file_size(each, missing);
    if (!missing) bytes += size;
  };
  add(file);
  for (const char* suffix : kSideFileSuffixes) add(file.string() + suffix);
  return bytes;
}

bool setAsideDatabaseFile(const std::filesystem::path& file, const std::string& suffix) {
  // Side files travel with their database, so the set-aside file can still be
  // examined and nothing stale is left for a new file of the old name.
  for (const char* side : kSideFileSuffixes) {
    ::rename((file.string() + side).c_str(), (file.string() + suffix + side).c_str());
  }
  return ::rename(file.c_str(), (file.string() + suffix).c_str()) == 0;
}

DbConnection::DbConnection(DbConnection&& other) noexcept
    : database_(std::exchange(other.database_, nullptr)),
      file_(std::move(other.file_)),
      busyWait_(other.busyWait_),
      reusedStatements_(std::move(other.reusedStatements_)) {}

DbConnection& DbConnection::operator=(DbConnection&& other) noexcept {
  if (this != &other) {
    close();
    database_ = std::exchange(other.database_, nullptr);
    file_ = std::move(other.file_);
    busyWait_ = other.busyWait_;
    reusedStatements_ = std::move(other.reusedStatements_);
  }
  return *this;
}

void DbConnection::open(const std::filesystem::path& file, std::chrono::milliseconds busyWait, Holding holding) {
  close();
  sqlite3* database = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &database, flags, nullptr) != SQLITE_OK) {
    const std::string message = database ? sqlite3_errmsg(database) : "out of memory";
    const int code = database ? sqlite3_extended_errcode(database) : SQLITE_NOMEM;
    const int systemError = database ? sqlite3_system_errno(database) : 0;
    sqlite3_close(database);
    throw DbError("cannot open database " + file.string() + ": " + message, code, systemError);
  }
  try {
    registerTextWidthFunction(database);
    registerStorableAddressFunction(database);
  } catch (...) {
    sqlite3_close(database);
    throw;
  }
  sqlite3_busy_timeout(database, static_cast<int>(busyWait.count()));
  sqlite3_extended_result_codes(database, 1);
  database_ = database;
  file_ = file;
  busyWait_ = busyWait;
  // A file that is no database fails here already; the handle must not
  // outlive the failure, least of all from a constructor.
  try {
    // Only before the first read does the engine keep the log's index in the
    // connection's memory rather than in a shared file; that read then takes
    // the file's lock until the close.
    if (holding == Holding::ToItself) execute("PRAGMA locking_mode=EXCLUSIVE");
    // Commits survive the death of the process; only a power loss may take the
    // last transactions of a write-ahead log.
    execute("PRAGMA synchronous=NORMAL");
    // Reports scan whole day files; reading them through a memory map instead
    // of copying every page into the connection's cache makes a scan cheaper.
    execute("PRAGMA mmap_size=268435456");
  } catch (...) {
    close();
    throw;
  }
}

void DbConnection::close() noexcept {
  if (!database_) return;
  reusedStatements_.clear();
  if (!sqlite3_get_autocommit(database_)) sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(database_);
  database_ = nullptr;
  file_.clear();
}

void DbConnection::keepLogAtClose() {
  if (sqlite3_db_config(handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK) {
    throwEngineError(handle(), "keeping the log at close");
  }
}

void DbConnection::foldLogAtClose() {
  if (sqlite3_db_config(handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr) != SQLITE_OK) {
    throwEngineError(handle(), "folding the log at close");
  }
}

bool DbConnection::emptyLogUnlessBusy() {
  sqlite3* database = handle();
  // Waiting here would wait for a reader to finish its report.
  sqlite3_busy_timeout(database, 0);
  const int result = sqlite3_wal_checkpoint_v2(database, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(database, static_cast<int>(busyWait_.count()));
  if (result == SQLITE_BUSY) return false;
  if (result != SQLITE_OK) throwEngineError(database, "emptying the write-ahead log");
  return true;
}

sqlite3* DbConnection::handle() const {
  if (!database_) throw DbError("the database connection is not open");
  return database_;
}

namespace {

std::int64_t runToEnd(sqlite3* database, sqlite3_stmt* prepared, std::string_view statement) {
  int result;
  while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
  }
  if (result != SQLITE_DONE) throwEngineError(database, statement);
  return sqlite3_changes64(database);
}

}  // namespace

std::int64_t DbConnection::execute(std::string_view statement) {
  sqlite3* database = handle();
  const PreparedStatement prepared = prepareSingleStatement(database, statement);
  return runToEnd(database, prepared.get(), statement);
}

std::int64_t DbConnection::executeReused(std::string_view statement) {
  const ReusedStatement prepared = reused(statement);
  return runToEnd(database_, prepared.get(), statement);
}

ReusedStatement DbConnection::reused(std::string_view statement) {
  sqlite3* database = handle();
  auto found = reusedStatements_.find(std::string(statement));
  if (found == reusedStatements_.end()) {
    found = reusedStatements_.emplace(std::string(statement), prepareSingleStatement(database, statement)).first;
  }
  return ReusedStatement(found->second.get());
}

void DbConnection::beginTransaction(Kind kind) {
  executeReused(kind == Kind::Writing ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

void DbConnection::commit() { executeReused("COMMIT"); }

void DbConnection::rollback() noexcept {
  if (database_ && !sqlite3_get_autocommit(database_)) {
    sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

bool DbConnection::inTransaction() const { return database_ && !sqlite3_get_autocommit(database_); }

}  // namespace qv
