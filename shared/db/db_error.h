#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// Every failure of the database layer: a missing file, a statement the engine
// rejects, a text longer than its column. The message is the one to show or log.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& message, int engineCode = 0, int systemError = 0)
      : std::runtime_error(message), engineCode_(engineCode), systemError_(systemError) {}

  // The engine's extended result code (SQLITE_CONSTRAINT_CHECK, SQLITE_NOTADB...),
  // 0 when the failure did not come from the engine. Callers that must tell a
  // rejected row from a broken file look here.
  int engineCode() const { return engineCode_; }
  // The errno behind it (EMFILE, ENOSPC...), 0 when none is known: what
  // tells a failure of the whole process or disk from one of a single file.
  int systemError() const { return systemError_; }

 private:
  int engineCode_;
  int systemError_;
};

}  // namespace qv
