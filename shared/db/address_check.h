#pragma once

#include <sqlite3.h>

namespace qv {

// The SQL function a minute file's address columns check their texts with:
// storable_address(x) is 1 when isStorableAddressText(x), else 0; null for
// null.
extern const char* const kStorableAddressFunction;

// Makes kStorableAddressFunction known to a connection; every connection that
// writes to a minute file needs it.
void registerStorableAddressFunction(sqlite3* database);

}  // namespace qv
