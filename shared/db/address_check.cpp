/*
 * Makes isStorableAddressText callable from SQL as a one-argument function on a connection, and
 * turns a failed registration into a DbError.
 */
#include "db/address_check.h"

#include <string>
#include <string_view>

#include "address_text.h"
#include "db/db_error.h"

namespace qv {
namespace {

void storableAddressFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  // Null yields null rather than 0.
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  // The size is read after the text, so it counts the bytes of the UTF-8 text just fetched,
  // embedded zero bytes included.
  const std::size_t bytes = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
  sqlite3_result_int(context, isStorableAddressText({text ? text : "", bytes}) ? 1 : 0);
}

}  // namespace

const char* const kStorableAddressFunction = "storable_address";

void registerStorableAddressFunction(sqlite3* database) {
  // These flags let the engine use the function in schema checks.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(database, kStorableAddressFunction, 1, flags, nullptr, storableAddressFunction,
                                 nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw DbError(std::string("cannot register ") + kStorableAddressFunction + ": " + sqlite3_errmsg(database),
                  sqlite3_extended_errcode(database));
  }
}

}  // namespace qv
