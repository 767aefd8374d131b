#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One host name for an address, as a hosts file gives it.
struct HostName {
  std::string address;
  std::string name;
};

// A hosts file read: its names in file order, and one problem per bad line
// ("line 7: ..."). A file with problems is never imported.
struct HostsFile {
  std::vector<HostName> names;
  std::vector<std::string> problems;
};

// Reads the hosts format ("address name [aliases]", '#' starts a comment)
// or its CSV form ("address,name"). An address must be IPv4 in dotted form
// or IPv6 in any of its forms, and is kept as its one text (address_text.h);
// the name (the first one of a hosts line) at most 100 characters; a later
// line for the same address wins.
HostsFile parseHostsFile(std::string_view text);

// Writes the names into an existing host-name database, replacing the names
// of the addresses listed and keeping every other row, in one transaction.
// A database made before IPv6 addresses were kept is widened first.
void importHostNames(const std::filesystem::path& hostNameDatabase, const std::vector<HostName>& names);

}  // namespace qv
