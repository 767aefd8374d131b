#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "local_time.h"

namespace qv {

// The two kinds of traffic log file. They hold the same table `logdbtbl` and
// differ in the width of `dir` (5 in a minute file, 3 in a day file) and in
// that a minute file's address columns take only the texts of
// isStorableAddressText. Both have address columns of kAddressTextWidth;
// files made before IPv6 addresses were kept have kNarrowAddressTextWidth,
// and are read and merged as they are.
enum class LogFileKind { Minute, Day };

// The exact statements that give a new file its table and index.
std::string createLogTableStatement(LogFileKind kind);
std::string createLogIndexStatement();

// When a new file gets its index. Keeping the index row by row puts every row
// at a random place in a growing tree; a writer that fills a file at a high
// rate and reads nothing from it gives the file its index once it is full
// (`AddLogIndex`), which costs a fraction of that. A file whose writer died
// before that lacks only the index: its rows read and sum the same.
enum class LogIndexTiming { AtCreation, WhenFilled };

// Creates a new traffic log file with its table (and, at creation, its index)
// and leaves `connection` open on it. The file appears with its table or not
// at all: it is built under a temporary name and moved into place, so a crash
// or a second creator never leaves a file without its table. If the file
// already exists (another creator won), the connection is simply opened on it.
// `sync` says whether the new file is on the disk before it gets its name;
// `holding`, how the connection holds it then.
void CreateLogDatabase(const std::filesystem::path& file, LogFileKind kind, DbConnection& connection,
                       LogIndexTiming index = LogIndexTiming::AtCreation,
                       CreationSync sync = CreationSync::WaitForDisk,
                       DbConnection::Holding holding = DbConnection::Holding::Shared);

// Removes from `directory` what creations of `kind` files left behind when
// their process died: the file under its temporary name and its side files.
// A name whose process still runs (another creator at work) is kept; so is
// every other entry. Returns how many entries were removed.
int removeLeftOverCreations(const std::filesystem::path& directory, LogFileKind kind);

// Gives a day file with the narrow address columns of a file made before IPv6
// addresses were kept the wide ones of a new day file, so that a day that
// began before the upgrade takes the rows of minutes after it. Returns whether
// it changed the file (and opened `day` anew); see widenFixedTextColumns.
bool WidenDayFileAddressColumns(DbConnection& day);

// Gives the file open on `connection` its index, unless it has it already.
void AddLogIndex(DbConnection& connection);

}  // namespace qv
