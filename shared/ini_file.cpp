/*
 * Reads and rewrites key=value files line by line. readLines returns the lines and records the
 * byte-order mark and the line ending. sectionOf and keyOf classify each line. readString scans
 * for a matching key inside a matching section, while writeString edits the line list and writes
 * it back whole, with the same mark and ending, through replaceFileAtomically. Each call rereads
 * the file, so nothing is kept between calls.
 */
#include "ini_file.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "ascii_case.h"
#include "text_file.h"

namespace qv {
namespace {

// Only spaces and tabs are trimmed.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Some editors start a UTF-8 file with a byte-order mark; it is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Lines {
  std::vector<std::string> lines;
  std::string ending = "\n";
  bool byteOrderMark = false;  // written back as it was found
};

Lines readLines(const std::filesystem::path& file) {
  Lines result;
  const auto text = readWholeFile(file);
  // A file that gives no text yields no lines, a "\n" ending and no mark, so writing creates it
  // afresh.
  if (!text) return result;
  std::string_view content = *text;
  result.byteOrderMark = content.starts_with(kByteOrderMark);
  if (result.byteOrderMark) content.remove_prefix(kByteOrderMark.size());
  // A single CRLF anywhere makes every line be written back with CRLF.
  if (content.find("\r\n") != std::string::npos) result.ending = "\r\n";
  result.lines = splitLines(content);
  return result;
}

// The section a line opens ("[name]"), if it opens one.
std::optional<std::string_view> sectionOf(std::string_view line) {
  line = trimBlanks(line);
  // Text after ']' is ignored: "[ Main ] ; x" opens Main.
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trimBlanks(line.substr(1, close - 1));
}

// The key of a "key=value" line, if it is one.
std::optional<std::string_view> keyOf(std::string_view line) {
  // Split at the first '=', so a value may hold '='; callers test for a section first, so "[a=b]"
  // is a section.
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return trimBlanks(line.substr(0, equals));
}

}  // namespace

std::string IniFile::readString(std::string_view section, std::string_view key) const {
  bool inSection = false;
  // A section that appears twice is searched in each of its places, and the first matching key
  // wins.
  for (const std::string& line : readLines(file_).lines) {
    if (const auto opened = sectionOf(line)) {
      inSection = equalsIgnoringCase(*opened, section);
    } else if (const auto found = keyOf(line); inSection && found && equalsIgnoringCase(*found, key)) {
      // "key = a=b " reads as "a=b".
      return std::string(trimBlanks(std::string_view(line).substr(line.find('=') + 1)));
    }
  }
  return "";
}

bool iniFileCanHold(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) const {
  for (const std::string_view text : {section, key, value}) {
    if (!iniFileCanHold(text)) throw std::invalid_argument(file_.string() + " cannot hold a line break in a setting");
  }
  Lines file = readLines(file_);
  std::vector<std::string>& lines = file.lines;
  const std::string entry = std::string(key) + "=" + std::string(value);

  std::optional<std::size_t> sectionLine;
  std::size_t insertAt = lines.size();
  bool replaced = false;
  // Only the first occurrence of the section is edited; the scan stops at the next header or after
  // the first replaced line, so a later duplicate key line stays as it was.
  for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
    if (const auto opened = sectionOf(lines[i])) {
      if (sectionLine) break;
      // insertAt starts just after the header and moves past each non-blank line, so for "[S]",
      // "a=1", "" a new key lands after a=1, before the blank line.
      if (equalsIgnoringCase(*opened, section)) sectionLine = insertAt = i + 1;
    } else if (sectionLine) {
      if (const auto found = keyOf(lines[i]); found && equalsIgnoringCase(*found, key)) {
        lines[i] = entry;
        replaced = true;
      } else if (!trimBlanks(lines[i]).empty()) {
        insertAt = i + 1;  // after the section's last non-blank line
      }
    }
  }
  if (!replaced && sectionLine) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
  } else if (!replaced) {
    // A missing section is appended at the end of the file.
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(entry);
  }

  std::string text(file.byteOrderMark ? kByteOrderMark : "");
  // Each line, the last included, gets the ending, so the file always ends with a line break.
  for (const std::string& line : lines) text += line + file.ending;
  if (!replaceFileAtomically(file_, text)) throw std::runtime_error("cannot write " + file_.string());
}

}  // namespace qv
