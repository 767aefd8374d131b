#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/statement.h"

namespace qv {

// A statement a connection keeps prepared for its next use (see
// DbConnection::reused): at the end of a use it is reset and its values
// unbound, ready for the next.
class ReusedStatement {
 public:
  explicit ReusedStatement(sqlite3_stmt* statement) : statement_(statement) {}
  ~ReusedStatement() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  ReusedStatement(const ReusedStatement&) = delete;
  ReusedStatement& operator=(const ReusedStatement&) = delete;
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

// How a database file keeps its journal. Write-ahead logging lets reports
// read a file while a merge appends to it (minute and day files). A file that
// one tool writes now and then and that readers without the right to write it
// read (the host-name databases, written by the administrator, read by the
// report server's user) keeps a rollback journal: such a reader then leaves
// no side files (write-ahead log, shared memory index) of its own beside it.
enum class JournalMode { WriteAhead, Rollback };

// Whether making a new file waits until the disk holds it. Leaving it to the
// kernel costs nothing when the process dies, since the kernel keeps what was
// written; after a power cut a file made just before may come back empty or
// torn, and is then refused like any file that is no database.
enum class CreationSync { WaitForDisk, LeaveToKernel };

// Writes a new, empty database file. Fails if the file (or anything at that
// path) exists, so callers test for the file first.
void createDatabaseFile(const std::filesystem::path& file, JournalMode journal = JournalMode::WriteAhead,
                        CreationSync sync = CreationSync::WaitForDisk);

// Removes a database file together with every side file the engine may have
// left beside it (rollback journal, write-ahead log, shared memory index).
// Returns whether the database file itself was removed.
bool deleteDatabaseFile(const std::filesystem::path& file);

// The bytes of a database file and of its side files together (its last
// commits may still be in its log); 0 for a file that is not there.
std::uintmax_t databaseFileSize(const std::filesystem::path& file);

// Renames a database file and its side files by appending `suffix`
// ("x.ldt" -> "x.ldt.bad", "x.ldt-wal" -> "x.ldt.bad-wal"). Returns whether
// the database file itself was moved.
bool setAsideDatabaseFile(const std::filesystem::path& file, const std::string& suffix);

// A connection to one existing database file. Another process may read the
// file while this one writes it: a busy file is waited for (up to a timeout)
// rather than failing at once.
class DbConnection {
 public:
  DbConnection() = default;
  explicit DbConnection(const std::filesystem::path& file) { open(file); }
  ~DbConnection() { close(); }
  DbConnection(DbConnection&& other) noexcept;
  DbConnection& operator=(DbConnection&& other) noexcept;
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // Long enough to ride out a merge committing into a day file that a report
  // is reading, short enough that a stuck peer surfaces as an error.
  static constexpr std::chrono::milliseconds kBusyWait{10000};

  // Whether other connections may use the file while this one has it open.
  // One that holds it to itself holds it from the open until the close (every
  // other connection finds it busy), and keeps its write-ahead log's index in
  // its own memory, so no shared-memory file is made beside the file.
  enum class Holding { Shared, ToItself };

  // Opens an existing file; a missing file is an error, never created here.
  // A file another connection holds is waited for up to `busyWait`, at the
  // open and at every later statement.
  void open(const std::filesystem::path& file, std::chrono::milliseconds busyWait = kBusyWait,
            Holding holding = Holding::Shared);
  // Closes the file; a transaction still open is rolled back.
  void close() noexcept;
  // Makes close leave the write-ahead log beside the file rather than fold
  // it into the file, which waits for the disk twice; whoever opens the file
  // next reads the log as part of it.
  void keepLogAtClose();
  // Undoes keepLogAtClose: the last close folds the log into the file.
  void foldLogAtClose();
  // Folds the write-ahead log into the file and empties the log, at once or
  // not at all: when a reader still reads an older state from the log, or
  // another connection writes, what could be folded is and the log stays as
  // long as it is, for a later call. Returns whether the log is empty now.
  bool emptyLogUnlessBusy();
  bool isOpen() const { return database_ != nullptr; }
  const std::filesystem::path& file() const { return file_; }

  // Executes exactly one statement and returns the number of rows it changed.
  std::int64_t execute(std::string_view statement);
  // Executes a statement that this connection runs again and again, kept
  // prepared (as `reused`).
  std::int64_t executeReused(std::string_view statement);

  // The prepared form of `statement` (as prepareSingleStatement), prepared at
  // its first use on this connection and kept until it closes. For the few
  // fixed statements a connection runs again and again: preparing one costs
  // far more than running it on a small transaction. Not for statements that
  // vary, since each text is kept.
  ReusedStatement reused(std::string_view statement);

  // A transaction takes the write lock at once (BEGIN IMMEDIATE); a reading
  // one only holds one state of the file from its first read on, and waits
  // for no writer.
  enum class Kind { Writing, Reading };
  void beginTransaction(Kind kind = Kind::Writing);
  void commit();
  void rollback() noexcept;
  bool inTransaction() const;

  sqlite3* handle() const;

 private:
  sqlite3* database_ = nullptr;
  std::filesystem::path file_;
  std::chrono::milliseconds busyWait_ = kBusyWait;
  std::unordered_map<std::string, PreparedStatement> reusedStatements_;
};

// Rolls back on scope exit unless committed.
class DbTransaction {
 public:
  explicit DbTransaction(DbConnection& connection, DbConnection::Kind kind = DbConnection::Kind::Writing)
      : connection_(connection) {
    connection_.beginTransaction(kind);
  }
  ~DbTransaction() {
    if (!committed_) connection_.rollback();
  }
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  void commit() {
    connection_.commit();
    committed_ = true;
  }

 private:
  DbConnection& connection_;
  bool committed_ = false;
};

}  // namespace qv
