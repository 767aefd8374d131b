#include "client_list.h"

#include <errno.h>

#include <algorithm>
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

std::optional<std::string> clientEntryProblem(std::string_view entry) {
  if (entry.empty()) return "it is empty";
  if (entry == ".") return "it names the log root itself";
  if (entry.find_first_of("/\\") != std::string_view::npos) return "it holds a path separator";
  if (entry.find("..") != std::string_view::npos) return "it holds \"..\"";
  if (std::any_of(entry.begin(), entry.end(), isControl)) return "it holds a control character";
  return std::nullopt;
}

ClientListReader::ClientListReader(std::function<void(const std::string&)> report) : report_(std::move(report)) {}

std::vector<std::string> ClientListReader::read(const std::filesystem::path& file) {
  const auto text = readWholeFile(file);
  if (!text) throw std::runtime_error("cannot read the client list " + file.string());
  std::vector<std::string> entries = splitLines(*text);
  std::lock_guard lock(mutex_);
  std::erase_if(entries, [&](const std::string& entry) {
    const auto problem = clientEntryProblem(entry);
    if (problem && reported_.emplace(file, entry).second) {
      report_("the client list " + file.string() + " holds the entry \"" + printable(entry) +
              "\", which is skipped: " + *problem);
    }
    return problem.has_value();
  });
  return entries;
}

std::vector<std::string> readClientList(const std::filesystem::path& file) {
  static ClientListReader reader(
      [](const std::string& message) { logServiceError(program_invocation_short_name, message); });
  return reader.read(file);
}

}  // namespace qv
