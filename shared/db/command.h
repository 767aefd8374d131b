#pragma once

#include <cstdint>
#include <string>

#include "db/connection.h"

namespace qv {

// A statement text bound to a connection: replace the text, execute it.
class DbCommand {
 public:
  explicit DbCommand(DbConnection& connection) : connection_(connection) {}

  void setCommandText(std::string text) { text_ = std::move(text); }
  const std::string& commandText() const { return text_; }
  // Runs the one statement of the text; returns the number of rows changed.
  std::int64_t execute() { return connection_.execute(text_); }

 private:
  DbConnection& connection_;
  std::string text_;
};

}  // namespace qv
