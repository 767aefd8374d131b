#include "client_list.h"

#include <errno.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "native_path.h"
#include "service/service.h"
#include "text_file.h"

namespace qv {

std::filesystem::path clientListFile(const std::filesystem::path& programDirectory) {
  return findFileIgnoringCase(programDirectory, "Clientip.dat");
}

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The entry as a journal line may show it: control characters as \xNN, so a
// hand-edited line cannot forge or break up a line of the journal.
std::string printable(std::string_view entry) {
  std::string text;
  for (const char c : entry) {
    if (isControl(static_cast<unsigned char>(c))) {
      constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[static_cast<unsigned char>(c) >> 4];
      text += kHex[c & 0xf];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

ClientListReader::ClientListReader(LastingProblems::Report report) : problems_(std::move(report)) {}

std::vector<std::string> ClientListReader::read(const std::filesystem::path& file) {
  const auto text = readWholeFile(file);
  if (!text) throw std::runtime_error("cannot read the client list " + file.string());
  std::vector<std::string> entries = splitLines(*text);
  // The subjects of the entries skipped in this file start with its name.
  const std::string listName = file.string() + ": ";
  std::set<std::string> skipped;
  // One read at a time: an entry ends or starts being skipped in the order the reads saw it.
  std::lock_guard lock(mutex_);
  std::erase_if(entries, [&](const std::string& entry) {
    const auto problem = clientEntryProblem(entry);
    if (!problem) return false;
    const std::string subject = listName + "\"" + printable(entry) + "\"";
    skipped.insert(subject);
    problems_.failed(subject, "the client list " + file.string() + " holds the entry \"" + printable(entry) +
                                  "\", which is skipped: " + *problem);
    return true;
  });
  for (const LastingProblems::Problem& problem : problems_.current()) {
    if (problem.subject.starts_with(listName) && !skipped.contains(problem.subject)) {
      problems_.succeeded(problem.subject, "the client list " + file.string() + " no longer holds the entry " +
                                               problem.subject.substr(listName.size()));
    }
  }
  return entries;
}

std::vector<std::string> readClientList(const std::filesystem::path& file) {
  static ClientListReader reader(
      [](const std::string& message) { logServiceError(program_invocation_short_name, message); });
  return reader.read(file);
}

}  // namespace qv
