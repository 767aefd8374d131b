/*
 * Recognises inserts whose values are all plain literals and runs them through cached prepared
 * statements with the literals bound. Scanner reads from the front: keywords case-insensitively
 * and only as whole words, a table identifier, then quoted texts or unsigned decimal integers
 * separated by commas. Any other shape yields nullopt. LiteralInsertCache keys a prepared "Insert
 * into T Values(?,...)" by table name and value count, so one compiled statement serves every
 * insert of the same shape.
 */
#include "db/literal_insert.h"

#include <cctype>
#include <charconv>

#include "db/db_error.h"

namespace qv {
namespace {

// When the cache is full, all of it is dropped before the new entry goes in: a 17th shape clears
// the 16 and starts anew.
constexpr std::size_t kMaxCachedStatements = 16;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  // `word` must be lowercase, since only the text side is lowered. A match followed by an
  // identifier character ("intox") is refused.
  bool keyword(std::string_view word) {
    skipBlanks();
    if (text_.size() - pos_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(text_[pos_ + i])) != word[i]) return false;
    }
    const std::size_t end = pos_ + word.size();
    if (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) return false;
    pos_ = end;
    return true;
  }
  bool symbol(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::optional<std::string> identifier() {
    skipBlanks();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
    // Letters, digits and underscores, not starting with a digit. A dotted "main.t" stops at the
    // dot, so the "values" keyword then fails.
    if (pos_ == start || std::isdigit(static_cast<unsigned char>(text_[start]))) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }
  std::optional<DbValue> literal() {
    skipBlanks();
    if (pos_ >= text_.size()) return std::nullopt;
    if (text_[pos_] == '\'') return quotedText();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == start) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, number);
    if (error != std::errc()) return std::nullopt;  // too large for an integer: leave it to the engine
    return DbValue{number};
  }
  bool atEnd() {
    // Trailing semicolons and blanks are allowed; anything else means more text than one insert.
    while (symbol(';')) {
    }
    skipBlanks();
    return pos_ == text_.size();
  }

 private:
  std::optional<DbValue> quotedText() {
    std::string value;
    for (++pos_; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (c == '\0') return std::nullopt;
      if (c == '\'') {
        // A doubled quote stands for one quote: 'it''s' gives it's.
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
          value += '\'';
          ++pos_;
          continue;
        }
        ++pos_;
        return DbValue{std::move(value)};
      }
      value += c;
    }
    // An unterminated quote is not a literal.
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<LiteralInsert> parseLiteralInsert(std::string_view statement) {
  Scanner scanner(statement);
  if (!scanner.keyword("insert") || !scanner.keyword("into")) return std::nullopt;
  LiteralInsert insert;
  auto table = scanner.identifier();
  if (!table || !scanner.keyword("values") || !scanner.symbol('(')) return std::nullopt;
  insert.table = std::move(*table);
  do {
    auto value = scanner.literal();
    if (!value) return std::nullopt;
    insert.values.push_back(std::move(*value));
  } while (scanner.symbol(','));
  if (!scanner.symbol(')') || !scanner.atEnd()) return std::nullopt;
  return insert;
}

std::int64_t LiteralInsertCache::execute(sqlite3* database, const LiteralInsert& insert) {
  // Table names are compared as written, so "T" and "t" get separate statements.
  const auto key = std::make_pair(insert.table, insert.values.size());
  auto found = statements_.find(key);
  if (found == statements_.end()) {
    if (statements_.size() >= kMaxCachedStatements) statements_.clear();
    std::string text = "Insert into " + insert.table + " Values(";
    for (std::size_t i = 0; i < insert.values.size(); ++i) text += i == 0 ? "?" : ",?";
    text += ")";
    found = statements_.emplace(key, prepareSingleStatement(database, text)).first;
  }
  sqlite3_stmt* statement = found->second.get();
  for (std::size_t i = 0; i < insert.values.size(); ++i) bindValue(database, statement, static_cast<int>(i + 1), insert.values[i]);
  const int result = sqlite3_step(statement);
  // The statement is reset and unbound before any throw, so the cached statement is ready for the
  // next insert even after a failure.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (result != SQLITE_DONE) throwEngineError(database, "Insert into " + insert.table);
  // Rows changed by this insert alone.
  return sqlite3_changes64(database);
}

}  // namespace qv
