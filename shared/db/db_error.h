#pragma once

#include <stdexcept>

namespace qv {

// Every failure of the database layer: a missing file, a statement the engine
// rejects, a text longer than its column. The message is the one to show or log.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qv
