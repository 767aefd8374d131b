#include "hosts_import.h"

#include <sqlite3.h>

#include <map>
#include <optional>

#include "address_text.h"
#include "config_store.h"
#include "db/connection.h"
#include "db/statement.h"
#include "db/widen_columns.h"
#include "text_file.h"
#include "trim.h"

namespace qv {
namespace {

constexpr std::size_t kMostNameCharacters = 100;  // dhostname char(100)

std::string_view trimmed(std::string_view text) {
  return trimmedBy(text, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Characters of UTF-8 text: every byte that does not continue a character.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// The address and name of one line without its comment; "" when it has none.
std::pair<std::string, std::string> fieldsOf(std::string_view line) {
  if (const std::size_t comma = line.find(','); comma != std::string_view::npos) {
    std::string_view name = line.substr(comma + 1);
    name = name.substr(0, name.find(','));
    return {std::string(trimmed(line.substr(0, comma))), std::string(trimmed(name))};
  }
  const std::size_t end = line.find_first_of(" \t");
  if (end == std::string_view::npos) return {std::string(line), ""};
  const std::string_view rest = trimmed(line.substr(end));
  return {std::string(line.substr(0, end)), std::string(rest.substr(0, rest.find_first_of(" \t")))};
}

}  // namespace

HostsFile parseHostsFile(std::string_view text) {
  HostsFile file;
  std::map<std::string, std::size_t> byAddress;
  std::size_t number = 0;
  for (const std::string& raw : splitLines(std::string(text))) {
    ++number;
    std::string_view line = raw;
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const auto [written, name] = fieldsOf(line);
    const std::string where = "line " + std::to_string(number) + ": ";
    // Stored as the reports show the address, whichever way the file writes it.
    const std::optional<std::string> canonical = canonicalAddress(written);
    const std::string& address = canonical ? *canonical : written;
    if (!canonical) {
      file.problems.push_back(where + "\"" + written + "\" is not an IPv4 or IPv6 address");
    } else if (name.empty()) {
      file.problems.push_back(where + "no host name after " + address);
    } else if (characters(name) > kMostNameCharacters) {
      file.problems.push_back(where + "the host name is longer than 100 characters");
    } else if (const auto seen = byAddress.find(address); seen != byAddress.end()) {
      file.names[seen->second].name = name;
    } else {
      byAddress[address] = file.names.size();
      file.names.push_back({address, name});
    }
  }
  return file;
}

void importHostNames(const std::filesystem::path& hostNameDatabase, const std::vector<HostName>& names) {
  DbConnection database(hostNameDatabase);
  // A host-name database made with a write-ahead log (before they kept a
  // rollback journal) is switched over, so that the report server, which may
  // only read it, stops leaving side files beside it.
  database.execute("PRAGMA journal_mode=DELETE");
  widenFixedTextColumns(database, "dnsdbtbl", kCreateHostNameTable);
  DbTransaction transaction(database);
  const PreparedStatement remove =
      prepareSingleStatement(database.handle(), "Delete from dnsdbtbl where srcip = ?");
  const PreparedStatement insert = prepareSingleStatement(database.handle(), "Insert into dnsdbtbl Values(?, ?)");
  for (const HostName& host : names) {
    bindValue(database.handle(), remove.get(), 1, host.address);
    if (sqlite3_step(remove.get()) != SQLITE_DONE) throwEngineError(database.handle(), "replacing a host name");
    sqlite3_reset(remove.get());
    bindValue(database.handle(), insert.get(), 1, host.address);
    bindValue(database.handle(), insert.get(), 2, host.name);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) throwEngineError(database.handle(), "storing a host name");
    sqlite3_reset(insert.get());
  }
  transaction.commit();
}

}  // namespace qv
