#pragma once

#include <string>

#include "db/db_error.h"

namespace qv {

// What went wrong with a file, without its name, which changes from minute to
// minute: the journal then hears of one cause once, not once per file.
std::string failureReason(const DbError& error);

}  // namespace qv
