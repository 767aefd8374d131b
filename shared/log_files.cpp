#include "log_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <cerrno>
#include <cstring>

#include "address_text.h"
#include "db/address_check.h"
#include "db/db_error.h"
#include "db/query.h"
#include "db/widen_columns.h"

namespace qv {

std::string createLogTableStatement(LogFileKind kind) {
  const std::string width = std::to_string(kAddressTextWidth);
  std::string statement = "Create TABLE logdbtbl (rech char(2), recm char(2),";
  // A minute file holds the texts of the firewall's log lines, and refuses an
  // address text that is not the one text of an address (see
  // isStorableAddressText); a day file holds what minute files held.
  statement += kind == LogFileKind::Minute
                   ? "handle char(6), srcip char(" + width + ") check(" + kStorableAddressFunction + "(srcip)) , dstip char(" +
                         width + ") check(" + kStorableAddressFunction + "(dstip)) , proto char(5), spt char(5),"
                   : "handle char(6), srcip char(" + width + ") , dstip char(" + width + ") , proto char(5), spt char(5),";
  statement += kind == LogFileKind::Minute
                   ? "dpt char(5), dir char(5), wan char(1) , mlen integer, mtimes integer) "
                   : "dpt char(5), dir char(3), wan char(1) , mlen integer, mtimes integer) ";
  return statement;
}

std::string createLogIndexStatement() {
  return "CREATE INDEX logdbtblINDEX1 ON logdbtbl (rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan) ";
}

namespace {

constexpr std::string_view kBuildingMark = ".new-";

std::string_view extensionOf(LogFileKind kind) { return kind == LogFileKind::Minute ? ".ldt" : ".xxx"; }

// The temporary name a creation builds `file` under: ".<name>.new-<pid>-<n>".
std::filesystem::path buildingName(const std::filesystem::path& file) {
  static std::atomic<unsigned> sequence{0};
  std::filesystem::path building = file;
  building.replace_filename("." + file.filename().string() + std::string(kBuildingMark) + std::to_string(::getpid()) +
                            "-" + std::to_string(sequence++));
  return building;
}

// The process that a temporary name of a `kind` file names, with or without
// a side-file suffix; nullopt for any other name.
std::optional<pid_t> builderOf(std::string_view name, LogFileKind kind) {
  if (!name.starts_with('.')) return std::nullopt;
  const std::size_t mark = name.find(std::string(extensionOf(kind)) + std::string(kBuildingMark));
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view rest = name.substr(mark + extensionOf(kind).size() + kBuildingMark.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-') {
    return std::nullopt;
  }
  return pid;
}

bool runs(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

// The bytes of a new, empty log file of `kind` in write-ahead-log mode, built
// once per process: the engine builds the table in memory, and the file
// header marks the log mode (both format version bytes 2). Writing these
// bytes makes a new file without opening it in the engine, whose every open
// costs more the more files the process holds open.
const std::string& logFileImage(LogFileKind kind, LogIndexTiming index) {
  static std::mutex mutex;
  static std::map<std::pair<LogFileKind, LogIndexTiming>, std::string> images;
  std::lock_guard lock(mutex);
  auto [found, added] = images.try_emplace({kind, index});
  if (!added) return found->second;
  sqlite3_int64 size = 0;
  unsigned char* bytes = nullptr;
  try {
    // Built as any log file is, with the width checks of its columns.
    DbConnection memory(":memory:");
    memory.execute(createLogTableStatement(kind));
    if (index == LogIndexTiming::AtCreation) memory.execute(createLogIndexStatement());
    bytes = sqlite3_serialize(memory.handle(), "main", &size, 0);
  } catch (...) {
    images.erase(found);
    throw;
  }
  if (!bytes || size < 100) {
    sqlite3_free(bytes);
    images.erase(found);
    throw DbError("cannot build an empty log file in memory");
  }
  std::string image(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  image[18] = image[19] = 2;
  return found->second = std::move(image);
}

// Creates `file` (which must not exist) holding `bytes`, on the disk before
// this returns or, with LeaveToKernel, whenever the kernel writes them out.
void writeNewFile(const std::filesystem::path& file, const std::string& bytes, CreationSync sync) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw DbError("cannot create database " + file.string() + ": " + std::strerror(errno), 0, errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      const int error = done < 0 ? errno : ENOSPC;
      ::close(fd);
      throw DbError("cannot write database " + file.string() + ": " + std::strerror(error), 0, error);
    }
    written += static_cast<std::size_t>(done);
  }
  if (sync == CreationSync::WaitForDisk && ::fdatasync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    throw DbError("cannot write database " + file.string() + ": " + std::strerror(error));
  }
  ::close(fd);
}

}  // namespace

void CreateLogDatabase(const std::filesystem::path& file, LogFileKind kind, DbConnection& connection,
                       LogIndexTiming index, CreationSync sync, DbConnection::Holding holding) {
  const std::filesystem::path building = buildingName(file);
  connection.close();
  try {
    writeNewFile(building, logFileImage(kind, index), sync);
  } catch (...) {
    deleteDatabaseFile(building);
    throw;
  }
  // link() refuses to replace an existing file, so of two creators one wins
  // and the other finds a complete file.
  const bool moved = ::link(building.c_str(), file.c_str()) == 0;
  const int linkError = errno;
  deleteDatabaseFile(building);
  if (!moved && linkError != EEXIST) {
    throw DbError("cannot create " + file.string() + ": " + std::strerror(linkError), 0, linkError);
  }
  connection.open(file, DbConnection::kBusyWait, holding);
}

bool WidenDayFileAddressColumns(DbConnection& day) {
  return widenFixedTextColumns(day, "logdbtbl", createLogTableStatement(LogFileKind::Day));
}

int removeLeftOverCreations(const std::filesystem::path& directory, LogFileKind kind) {
  int removed = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const auto builder = builderOf(entry.path().filename().string(), kind);
    if (builder && !runs(*builder) && ::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

void AddLogIndex(DbConnection& connection) {
  DbTransaction transaction(connection);
  DbQuery existing(connection);
  existing.addSqlLine("Select count(*) as n from sqlite_master where type = 'index' and name = 'logdbtblINDEX1'");
  existing.open();
  const bool indexed = existing.fieldAsInteger("n") > 0;
  existing.close();
  if (!indexed) connection.execute(createLogIndexStatement());
  transaction.commit();
}

}  // namespace qv
