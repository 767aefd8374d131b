/*
 * Gives the engine's own text for a nonzero engine code, otherwise the part of the message after
 * its last ": " (the whole message when it has none).
 */
#include "failure_reason.h"

#include <sqlite3.h>

namespace qv {

std::string failureReason(const DbError& error) {
  if (error.engineCode() != 0) return sqlite3_errstr(error.engineCode());
  const std::string message = error.what();
  const std::size_t colon = message.rfind(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

}  // namespace qv
