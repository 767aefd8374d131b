#pragma once

#include <string_view>

#include "db/connection.h"

namespace qv {

// Gives `table` of the file open on `connection` the definition of
// `createStatement` (a CREATE TABLE in the system's dialect), which declares
// the same columns as the table has, in the same order and with the same
// types and collations, except that char(n) columns may be wider.
//
// Every row fits a wider column, so only the table's stored definition
// changes (the way SQLite documents for loosening a table's constraints):
// no row is copied or checked, whatever the table's size, and indexes stay
// valid. The change is one transaction of its own; a file part way through
// it keeps its old definition. The connection is opened anew afterwards, as
// SQLite keeps the old definition on the connection that changed it.
//
// Returns whether the definition changed: false when every column already
// has its new width, or when the file has no such table (whatever uses the
// table then fails as it would have). Raises DbError, changing nothing, when
// the table differs from the new definition in anything but wider char(n)
// columns.
bool widenFixedTextColumns(DbConnection& connection, std::string_view table, std::string_view createStatement);

}  // namespace qv
