#pragma once

#include <string>
#include <vector>

#include "ini_file.h"
#include "log_root.h"
#include "mail_message.h"

namespace qv {

// One firewall's day as the report pages show it: accepted traffic per WAN
// link, the 10 local addresses and the 10 service ports with the most
// traffic, each for download (dir 'in') and upload (dir 'out').
struct FirewallDay {
  struct Link {
    std::string link;
    double download = 0;
    double upload = 0;
  };
  struct Address {
    std::string address;
    std::string hostName;
    double traffic = 0;
  };
  struct Port {
    std::string protocol;
    std::string port;
    std::string service;
    double traffic = 0;
  };
  enum class State { Read, NoDayFile, Unreadable };

  std::string client;
  State state = State::NoDayFile;
  std::string problem;  // why the day file cannot be read
  std::vector<Link> links;
  std::vector<Address> downloadUsers, uploadUsers;
  std::vector<Port> downloadPorts, uploadPorts;

  double download() const;
  double upload() const;
};

// How many users and ports the report lists per direction.
inline constexpr std::size_t kReportTop = 10;

// Reads the client's day file of `date` with the report pages'
// own statements (over its report sums when it has them, its rows
// otherwise), so every figure equals the page's; host names come from the
// client's host-name database (none when it cannot be read) and service
// names from `language`, cut to the widths the pages show. A day file that
// cannot be read is no error: the report says so.
FirewallDay readFirewallDay(const std::string& client, const ClientDirectory& directory, const std::string& date,
                            const IniFile& language);

// The report mail of `date` ("yyyymmdd") for these firewalls: the largest
// (download and upload together) first, those without figures last; a plain
// text and an HTML part with the same tables, and the tables as CSV files.
MailContent dailyReportMail(const std::string& date, std::vector<FirewallDay> firewalls);

}  // namespace qv
