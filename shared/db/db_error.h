#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// Every failure of the database layer: a missing file, a statement the engine
// rejects, a text longer than its column. The message is the one to show or log.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& message, int engineCode = 0)
      : std::runtime_error(message), engineCode_(engineCode) {}

  // The engine's extended result code (SQLITE_CONSTRAINT_CHECK, SQLITE_NOTADB...),
  // 0 when the failure did not come from the engine. Callers that must tell a
  // rejected row from a broken file look here.
  int engineCode() const { return engineCode_; }

 private:
  int engineCode_;
};

}  // namespace qv
