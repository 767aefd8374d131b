/*
 * Keeps a service's problems in a map keyed by cause and rewrites the whole board file after each
 * change, as tab-separated escaped lines that readProblemBoard parses back. The constructor loads
 * an existing board so open problems survive a restart; each public method takes the mutex, reads
 * the clock once and calls publish. publish drops entries ended long ago, writes the file
 * atomically and reports failure or recovery through LastingProblems under one subject.
 */
#include "problem_board.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include "settings/easy_reg.h"
#include "text_file.h"

namespace qv {
namespace {

// One problem a line: cause, since, ended (empty while open), title and
// detail, separated by tabs; times in seconds since 1970. A backslash, tab,
// CR or LF inside a field is written as \\, \t, \r or \n.
constexpr char kSeparator = '\t';
const std::string kWriteSubject = "board";

// Escaping the backslash itself keeps reading back unambiguous: a text holding backslash and 't'
// is written as two backslashes and 't', and reads back as backslash and 't', not a tab.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end of a field is kept; after a backslash any character other than
    // t, r or n stands for itself, which undoes the doubled backslash.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      default: out += text[i];
    }
  }
  return out;
}

std::string secondsText(SystemClock::time_point moment) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
}

std::optional<SystemClock::time_point> momentOfText(std::string_view text) {
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // An empty text, trailing characters or a value beyond long long give no time, so "12x" and "
  // 12" are rejected.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return SystemClock::time_point(std::chrono::seconds(seconds));
}

std::optional<PublishedProblem> problemOfLine(std::string_view line) {
  std::vector<std::string_view> fields;
  // Splits on every tab and keeps empty fields: "a\t\t\tb\tc" gives five fields, a, "", "", b and
  // c.
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find(kSeparator, start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // A line with more or fewer than five fields, or without a cause, is skipped.
  if (fields.size() != 5 || fields[0].empty()) return std::nullopt;
  const auto since = momentOfText(fields[1]);
  const auto ended = momentOfText(fields[2]);
  // An empty ended field means the problem is open; a non-empty one must be a valid time.
  if (!since || (!fields[2].empty() && !ended)) return std::nullopt;
  return PublishedProblem{{unescaped(fields[0]), unescaped(fields[3]), unescaped(fields[4]), *since}, ended};
}

std::string lineOfProblem(const PublishedProblem& problem) {
  return escaped(problem.cause) + kSeparator + secondsText(problem.since) + kSeparator +
         (problem.ended ? secondsText(*problem.ended) : "") + kSeparator + escaped(problem.title) + kSeparator +
         escaped(problem.detail) + "\n";
}

}  // namespace

std::filesystem::path problemBoardFolder() { return registryRoot() / "problems"; }

std::filesystem::path problemBoardFile(const std::string& serviceName) {
  return problemBoardFolder() / (serviceName + ".txt");
}

std::vector<PublishedProblem> readProblemBoard(const std::filesystem::path& file) {
  std::error_code error;
  // An error from exists counts as no file, giving an empty board.
  if (!std::filesystem::exists(file, error)) return {};
  std::vector<PublishedProblem> problems;
  for (const std::string& line : splitLines(readRequiredFile(file, "the problem board"))) {
    if (auto problem = problemOfLine(line)) problems.push_back(std::move(*problem));
  }
  return problems;
}

bool problemPresent(const PublishedProblem& problem, SystemClock::time_point now) {
  // With three minutes to stay present, a problem ended 120 seconds ago counts and one ended 180
  // seconds ago does not.
  return !problem.ended || now - *problem.ended < kEndedProblemStaysPresent;
}

ProblemBoard::ProblemBoard(std::filesystem::path file, LastingProblems::Report journal, ClockSource clock)
    : file_(std::move(file)), clock_(std::move(clock)), writeProblems_(std::move(journal)) {
  try {
    // When two lines share a cause, the later one replaces the earlier; loaded entries keep their
    // own since and ended.
    for (PublishedProblem& problem : readProblemBoard(file_)) {
      // The key gets its own copy so the stored problem keeps its cause; moving problem.cause into
      // the key would leave the stored entry's cause empty.
      std::string cause = problem.cause;
      problems_[std::move(cause)] = std::move(problem);
    }
  } catch (const std::exception&) {
    // Nothing is known then: the board is written anew at the first change,
    // and the journal hears of it if that fails too. (A service builds its
    // board before its journal is set up.)
  }
}

void ProblemBoard::started(const std::string& cause, const std::string& title, const std::string& detail) {
  std::lock_guard lock(mutex_);
  const auto found = problems_.find(cause);
  // An open problem is not restarted, so its since and first title stay; an ended or unseen cause
  // starts afresh.
  if (found != problems_.end() && !found->second.ended) return;
  const SystemClock::time_point now = clock_();
  // Replacing the whole entry drops any earlier ended time, making the problem open again.
  problems_[cause] = {{cause, title, detail, now}, std::nullopt};
  publish(now);
}

void ProblemBoard::ended(const std::string& cause) {
  std::lock_guard lock(mutex_);
  const auto found = problems_.find(cause);
  // An unknown or already ended cause changes nothing and writes no file.
  if (found == problems_.end() || found->second.ended) return;
  const SystemClock::time_point now = clock_();
  found->second.ended = now;
  publish(now);
}

void ProblemBoard::happened(const std::string& cause, const std::string& title, const std::string& detail) {
  std::lock_guard lock(mutex_);
  const SystemClock::time_point now = clock_();
  // since and ended are one moment, so readers count it present for three minutes and publish
  // lists it for fifteen; happening again restarts both spans.
  problems_[cause] = {{cause, title, detail, now}, now};
  publish(now);
}

void ProblemBoard::endAll() {
  std::lock_guard lock(mutex_);
  const SystemClock::time_point now = clock_();
  bool any = false;
  for (auto& [cause, problem] : problems_) {
    if (problem.ended) continue;
    problem.ended = now;
    any = true;
  }
  // The file is rewritten only when something ended, so a repeated endAll leaves it alone.
  if (any) publish(now);
}

void ProblemBoard::publish(SystemClock::time_point now) {
  std::string text;
  for (auto problem = problems_.begin(); problem != problems_.end();) {
    // Entries ended fifteen minutes or more ago leave the map itself, not only the text, so a
    // later ended() for that cause finds nothing.
    if (problem->second.ended && now - *problem->second.ended >= kEndedProblemStaysListed) {
      problem = problems_.erase(problem);
      continue;
    }
    text += lineOfProblem(problem->second);
    ++problem;
  }
  std::error_code error;
  // A folder that cannot be created is not reported here; the write below then fails and that is
  // reported.
  std::filesystem::create_directories(file_.parent_path(), error);
  if (!replaceFileAtomically(file_, text)) {
    const std::string reason = std::strerror(errno);
    // Each publish reports either failure or success under the same subject, so the journal can
    // tell a recovery from a first failure.
    writeProblems_.failed(kWriteSubject,
                          "cannot write the problem board " + file_.string() + ": " + reason +
                              "; logmailer does not learn of this service's problems",
                          reason);
    return;
  }
  writeProblems_.succeeded(kWriteSubject, "the problem board " + file_.string() + " can be written again");
}

}  // namespace qv
