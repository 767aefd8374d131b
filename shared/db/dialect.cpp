/*
 * Rewrites statements written for another SQL dialect into a form SQLite accepts.
 * translateStatement first tries turning a leading "top N" into a trailing LIMIT, then widening
 * CREATE TABLE column definitions, and otherwise returns the text as it was. Both rewrites read
 * leading words with WordReader. The table rewrite splits the parenthesised body into column
 * definitions, takes each one's name and declared type, and uses fixedTextWidth to decide whether
 * a column gets RTRIM collation and a width check.
 */
#include "db/dialect.h"

#include "ascii_case.h"
#include "db/text_width.h"
#include "trim.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

namespace qv {
namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string_view trimmed(std::string_view text) { return trimmedBy(text, isBlank); }

// Reads words from the front of a statement, skipping blanks between them.
class WordReader {
 public:
  explicit WordReader(std::string_view text) : text_(text) {}

  // Returns an empty view without moving when the next non-blank is not an identifier character,
  // as with "*" or "(". position() then lies just after the last word read.
  std::string_view next() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isIdentifierChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool isAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "Select [distinct] top N rest" -> "Select [distinct] rest LIMIT N".
std::optional<std::string> rewriteTop(std::string_view statement) {
  WordReader reader(statement);
  if (!equalsIgnoringCase(reader.next(), "select")) return std::nullopt;
  // The kept prefix ends right after "select" (or "distinct"), and the rest starts right after the
  // count. Example: "Select top 5 name from t;" gives "Select name from t LIMIT 5".
  std::size_t topStart = reader.position();
  std::string_view word = reader.next();
  if (equalsIgnoringCase(word, "distinct")) {
    topStart = reader.position();
    word = reader.next();
  }
  if (!equalsIgnoringCase(word, "top")) return std::nullopt;
  const std::string_view count = reader.next();
  // A missing or non-numeric count ("top x") leaves the statement unchanged.
  if (!isAllDigits(count)) return std::nullopt;
  const std::size_t restStart = reader.position();

  std::string_view rest = statement.substr(restStart);
  while (!rest.empty() && (isBlank(rest.back()) || rest.back() == ';')) rest.remove_suffix(1);
  std::string result(statement.substr(0, topStart));
  result += rest;
  result += " LIMIT ";
  result += count;
  return result;
}

// Splits the text between the outer parentheses at commas of depth zero.
std::vector<std::string_view> splitColumnDefinitions(std::string_view body) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  // Parentheses are counted so that "b numeric(10,2)" and "check(a in (1,2))" each stay one part.
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '(') ++depth;
    if (body[i] == ')') --depth;
    if (body[i] == ',' && depth == 0) {
      parts.push_back(body.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(body.substr(start));
  return parts;
}

// The declared type at the front of what follows a column's name: a type name
// and its size in parentheses, if any ("char(39)" of "char(39) check(...)").
std::string_view declaredType(std::string_view afterName) {
  const std::string_view text = trimmed(afterName);
  std::size_t end = 0;
  while (end < text.size() && isIdentifierChar(text[end])) ++end;
  std::size_t size = end;
  while (size < text.size() && isBlank(text[size])) ++size;
  // A size in parentheses may follow the name after blanks: "char (39) check(x)" gives "char
  // (39)".
  if (size < text.size() && text[size] == '(') {
    const std::size_t close = text.find(')', size);
    if (close != std::string_view::npos) end = close + 1;
  }
  return text.substr(0, end);
}

// Whether a column's constraints hold a CHECK.
bool hasOwnCheck(std::string_view constraints) {
  const std::string lower = lowerAscii(constraints);
  // "check" counts only as a whole word followed by "(" after any blanks, so "recheck(" and a
  // column named "checked" are ignored.
  for (std::size_t at = lower.find("check"); at != std::string::npos; at = lower.find("check", at + 1)) {
    std::size_t after = at + 5;
    while (after < lower.size() && isBlank(lower[after])) ++after;
    if ((at == 0 || !isIdentifierChar(lower[at - 1])) && after < lower.size() && lower[after] == '(') return true;
  }
  return false;
}

std::string rewriteColumn(std::string_view definition) {
  const std::string_view column = trimmed(definition);
  std::size_t nameEnd = 0;
  while (nameEnd < column.size() && isIdentifierChar(column[nameEnd])) ++nameEnd;
  const std::string_view name = column.substr(0, nameEnd);
  const std::string_view type = declaredType(column.substr(nameEnd));
  // Parts that are not "name blank type", such as "unique(a,b)" or a bare name, are copied
  // untouched.
  if (name.empty() || nameEnd == column.size() || !isBlank(column[nameEnd])) return std::string(definition);

  const std::string quotedName = "\"" + std::string(name) + "\"";
  if (const std::size_t width = fixedTextWidth(type); width > 0) {
    // A check of the column's own holds its width too; a second check would
    // only cost every insert another call.
    const std::string_view constraints = column.substr(static_cast<std::size_t>(type.data() + type.size() - column.data()));
    if (hasOwnCheck(constraints)) return std::string(definition) + " COLLATE RTRIM";
    // "name char(10)" becomes "name char(10) COLLATE RTRIM CHECK(<width function>("name")<=10)".
    // The name is quoted in the check.
    return std::string(definition) + " COLLATE RTRIM CHECK(" + kTextWidthFunction + "(" + quotedName + ")<=" +
           std::to_string(width) + ")";
  }
  if (equalsIgnoringCase(type, "integer") || equalsIgnoringCase(type, "int") || equalsIgnoringCase(type, "long")) {
    // Integer affinity converts the text "42" before the check runs, so it passes; 4.5 or "abc"
    // stays non-integer and is rejected.
    return std::string(definition) + " CHECK(typeof(" + quotedName + ") IN ('integer','null'))";
  }
  return std::string(definition);
}

std::optional<std::string> rewriteCreateTable(std::string_view statement) {
  WordReader reader(statement);
  // Only statements that begin "create table" are rewritten; "create temp table" or "create index"
  // pass unchanged.
  if (!equalsIgnoringCase(reader.next(), "create") || !equalsIgnoringCase(reader.next(), "table")) {
    return std::nullopt;
  }
  const std::size_t open = statement.find('(');
  // The first "(" and last ")" bound the column list, and everything from that ")" on is copied
  // back as written.
  const std::size_t close = statement.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

  std::string result(statement.substr(0, open + 1));
  bool first = true;
  for (std::string_view definition : splitColumnDefinitions(statement.substr(open + 1, close - open - 1))) {
    // Each definition keeps its own spacing, since rewriteColumn only appends to it.
    if (!first) result += ',';
    result += rewriteColumn(definition);
    first = false;
  }
  result += statement.substr(close);
  return result;
}

}  // namespace

std::size_t fixedTextWidth(std::string_view declaredType) {
  // Blanks are dropped and letters lowered, so "CHAR ( 39 )" becomes "char(39)" and gives 39.
  std::string compact;
  for (char c : declaredType) {
    if (!isBlank(c)) compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // At least seven characters means at least one character between the parentheses; "char()",
  // "varchar(10)" and "char(n)" all give 0.
  if (compact.size() < 7 || compact.compare(0, 5, "char(") != 0 || compact.back() != ')') return 0;
  const std::string_view digits = std::string_view(compact).substr(5, compact.size() - 6);
  std::size_t width = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return width;
}

std::string translateStatement(std::string_view statement) {
  if (auto rewritten = rewriteTop(statement)) return *rewritten;
  if (auto rewritten = rewriteCreateTable(statement)) return *rewritten;
  return std::string(statement);
}

}  // namespace qv
