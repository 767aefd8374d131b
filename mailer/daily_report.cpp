/*
 * Reads each firewall's day file with the report pages' statements and composes the daily report
 * mail from the results. readFirewallDay runs readDirection once per direction, merges the two WAN
 * link lists into one row per link name, and records whether the file was missing, read or
 * unreadable. dailyReportMail sorts the firewalls, then builds an overview table, one titled
 * section per firewall in text and HTML, and three CSV attachments, all from the same figures.
 * Host and service names pass through mailValueText before they reach any table or file.
 */
#include "daily_report.h"

#include <algorithm>
#include <optional>

#include "csv_text.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/text_width.h"
#include "html.h"
#include "mail_layout.h"
#include "report_figures.h"
#include "report_statements.h"
#include "report_sums.h"

namespace qv {
namespace {

// The widths of the names on the user and port ranking pages.
constexpr std::size_t kHostNameWidth = 50;
constexpr std::size_t kServiceNameWidth = 20;

// Keeps the first `width` characters as leadingCharacters counts them.
std::string cut(const std::string& text, std::size_t width) { return std::string(leadingCharacters(text, width)); }

// The client's host-name database, when it can be read: the pages' lookup.
class HostNames {
 public:
  // A missing database leaves no connection, and so does one that fails to open; every lookup then
  // yields an empty name.
  explicit HostNames(const std::filesystem::path& database) {
    try {
      if (std::filesystem::exists(database)) connection_.emplace(database);
    } catch (const std::exception&) {
      // No names then; the figures do not depend on them.
      connection_.reset();
    }
  }

  std::string of(const std::string& address) {
    if (!connection_) return "";
    try {
      DbQuery lookup(*connection_);
      lookup.setSql({"Select dhostname from dnsdbtbl where srcip = :srcip"});
      lookup.setParameter("srcip", address);
      lookup.open();
      // No row, or any error of the query, gives an empty name, so a missing name never stops the
      // report.
      return lookup.eof() ? "" : trimmedBlanks(lookup.fieldAsText("dhostname"));
    } catch (const std::exception&) {
      return "";
    }
  }

 private:
  std::optional<DbConnection> connection_;
};

double trafficOf(const DbQuery& query, const char* field) { return valueAsFloat(query.fieldValue(field)); }

struct DirectionFigures {
  std::vector<std::pair<std::string, double>> links;
  std::vector<FirewallDay::Address> users;
  std::vector<FirewallDay::Port> ports;
};

// Runs the WAN, user and port ranking statements of one direction, over the report sums when
// `sums` is set and over the raw rows otherwise; users and ports are read only up to kReportTop
// rows, WAN links all.
DirectionFigures readDirection(DbConnection& day, bool sums, Direction direction, HostNames& hostNames,
                               const IniFile& language) {
  const auto run = [&](const ReportStatement& statement) {
    DbQuery query(day);
    query.setSql(sums ? statement.overSums : statement.overRows);
    query.open();
    return query;
  };
  DirectionFigures figures;
  for (DbQuery links = run(wanRanking(direction)); !links.eof(); links.next()) {
    figures.links.emplace_back(trimmedBlanks(links.fieldAsText("wan")), trafficOf(links, "inflow"));
  }
  DbQuery users = run(userRanking(direction));
  for (; !users.eof() && figures.users.size() < kReportTop; users.next()) {
    // Looked up as the page does: with the address as the field delivers it.
    const std::string address = users.fieldAsText("dstip");
    figures.users.push_back({trimmedBlanks(address), cut(hostNames.of(address), kHostNameWidth), trafficOf(users, "sumflow")});
  }
  DbQuery ports = run(portRanking(direction));
  for (; !ports.eof() && figures.ports.size() < kReportTop; ports.next()) {
    // portName gets the raw field values of protocol and port, while the table shows their trimmed
    // text.
    figures.ports.push_back({trimmedBlanks(ports.fieldAsText("proto")), trimmedBlanks(ports.fieldAsText("spt")),
                             cut(portName(language, ports.fieldValue("proto"), ports.fieldValue("spt")), kServiceNameWidth),
                             trafficOf(ports, "inflow")});
  }
  return figures;
}

std::string dateText(const std::string& date) {
  // Only an 8-character date is split, yyyymmdd becoming yyyy-mm-dd; anything else is shown as
  // given.
  return date.size() == 8 ? date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) : date;
}

// The tables of the report, as cells (values through mailValueText).
MailTable linkTable(const FirewallDay& day) {
  // Headings, the right-aligned flag per column (figures on the right) and no rows yet.
  MailTable table{{"WAN link", "download", "upload"}, {false, true, true}, {}};
  for (const auto& link : day.links) {
    table.rows.push_back({mailValueText(link.link), formatFlow(link.download), formatFlow(link.upload)});
  }
  return table;
}

MailTable userTable(const std::vector<FirewallDay::Address>& users) {
  MailTable table{{"#", "address", "host name", "traffic"}, {true, false, false, true}, {}};
  // The rank is the 1-based position, so the list must already be in ranking order.
  for (std::size_t i = 0; i < users.size(); ++i) {
    table.rows.push_back({std::to_string(i + 1), mailValueText(users[i].address), mailValueText(users[i].hostName),
                          formatFlow(users[i].traffic)});
  }
  return table;
}

MailTable portTable(const std::vector<FirewallDay::Port>& ports) {
  MailTable table{{"#", "protocol", "port", "service", "traffic"}, {true, false, true, false, true}, {}};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    table.rows.push_back({std::to_string(i + 1), mailValueText(ports[i].protocol), mailValueText(ports[i].port),
                          mailValueText(ports[i].service), formatFlow(ports[i].traffic)});
  }
  return table;
}

// Gives an empty text for a Read day; both callers use it only for the other states.
std::string stateText(const FirewallDay& day) {
  switch (day.state) {
    case FirewallDay::State::NoDayFile:
      return "no traffic stored on this day (no day file)";
    case FirewallDay::State::Unreadable:
      return "its day file cannot be read: " + mailValueText(day.problem);
    default:
      return "";
  }
}

// One firewall's section: its titled tables, as text and as HTML.
struct Section {
  std::string text;
  std::string html;

  void add(const std::string& title, const MailTable& table) {
    // An empty table is written as "none" under its title in both forms, instead of a table with
    // headings only.
    text += title + "\n" + (table.rows.empty() ? "  none\n" : textTable(table));
    html += "<h3 style=\"font-size:13px;margin:8px 0 2px 0\">" + escapeHtml(title) + "</h3>" +
            (table.rows.empty() ? htmlParagraph("none") : htmlTable(table));
  }
};

Section firewallSection(const FirewallDay& day) {
  const std::string heading = "Firewall " + mailValueText(day.client);
  // The text starts with a blank line and the == heading, the HTML with the h2 heading.
  Section section{"\n== " + heading + "\n", htmlHeading(heading)};
  // A firewall without figures gets only its state line and no tables.
  if (day.state != FirewallDay::State::Read) {
    section.text += stateText(day) + "\n";
    section.html += htmlParagraph(stateText(day));
    return section;
  }
  section.add("Traffic per WAN link", linkTable(day));
  section.add("Top 10 users, download", userTable(day.downloadUsers));
  section.add("Top 10 users, upload", userTable(day.uploadUsers));
  section.add("Top 10 ports, download", portTable(day.downloadPorts));
  section.add("Top 10 ports, upload", portTable(day.uploadPorts));
  return section;
}

// The spreadsheet files: every firewall's rows of one table, the firewall first.
std::string csvFile(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows) {
  // Starts with the byte order mark and ends each line in CR LF; the headings are passed through
  // csvField here, while the rows arrive already through csvField or csvNumber.
  std::string csv(kCsvByteOrderMark);
  const auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) csv += (i ? "," : "") + cells[i];
    csv += "\r\n";
  };
  std::vector<std::string> titles;
  for (const std::string& heading : headings) titles.push_back(csvField(heading));
  line(titles);
  for (const auto& row : rows) line(row);
  return csv;
}

std::vector<MailAttachment> csvAttachments(const std::string& date, const std::vector<FirewallDay>& firewalls) {
  std::vector<std::vector<std::string>> links, users, ports;
  // Every text cell passes mailValueText and then csvField, as in the mail tables.
  const auto text = [](const std::string& value) { return csvField(mailValueText(value)); };
  const auto number = [](double value) { return csvNumber(value); };
  for (const FirewallDay& day : firewalls) {
    const std::string client = text(day.client);
    for (const auto& link : day.links) links.push_back({client, text(link.link), number(link.download), number(link.upload)});
    // Download and upload rows of one firewall share each file, told apart by the direction
    // column; the string compare picks which ranking to read.
    for (const auto* direction : {"download", "upload"}) {
      const bool download = std::string_view(direction) == "download";
      const auto& rankedUsers = download ? day.downloadUsers : day.uploadUsers;
      for (std::size_t i = 0; i < rankedUsers.size(); ++i) {
        users.push_back({client, direction, std::to_string(i + 1), text(rankedUsers[i].address),
                         text(rankedUsers[i].hostName), number(rankedUsers[i].traffic)});
      }
      const auto& rankedPorts = download ? day.downloadPorts : day.uploadPorts;
      for (std::size_t i = 0; i < rankedPorts.size(); ++i) {
        ports.push_back({client, direction, std::to_string(i + 1), text(rankedPorts[i].protocol),
                         text(rankedPorts[i].port), text(rankedPorts[i].service), number(rankedPorts[i].traffic)});
      }
    }
  }
  const std::string type = "text/csv; charset=utf-8";
  // The file names carry the date as given, e.g. wan_<date>.csv.
  return {{"wan_" + date + ".csv", type, csvFile({"firewall", "WAN link", "download", "upload"}, links)},
          {"users_" + date + ".csv", type,
           csvFile({"firewall", "direction", "rank", "address", "host name", "traffic"}, users)},
          {"ports_" + date + ".csv", type,
           csvFile({"firewall", "direction", "rank", "protocol", "port", "service", "traffic"}, ports)}};
}

}  // namespace

// Total download over all WAN links; 0 when none were read.
double FirewallDay::download() const {
  double total = 0;
  for (const Link& link : links) total += link.download;
  return total;
}

double FirewallDay::upload() const {
  double total = 0;
  for (const Link& link : links) total += link.upload;
  return total;
}

FirewallDay readFirewallDay(const std::string& client, const ClientDirectory& directory, const std::string& date,
                            const IniFile& language) {
  FirewallDay day;
  day.client = client;
  const auto file = directory.dayFile(date);
  std::error_code missing;
  // A missing day file, or one whose existence cannot be checked, returns with the default
  // NoDayFile state and no figures.
  if (!std::filesystem::exists(file, missing)) return day;
  try {
    DbConnection connection(file);
    // Decided once per file, so both directions use the same kind of statement.
    const bool sums = hasReportSums(connection);
    HostNames hostNames(directory.hostNameDatabase());
    DirectionFigures download = readDirection(connection, sums, Direction::Download, hostNames, language);
    DirectionFigures upload = readDirection(connection, sums, Direction::Upload, hostNames, language);
    // Download links come first with upload 0; a link of the upload list is matched to its
    // download row by name, or appended with download 0.
    for (const auto& [link, traffic] : download.links) day.links.push_back({link, traffic, 0});
    for (const auto& [link, traffic] : upload.links) {
      auto found = std::find_if(day.links.begin(), day.links.end(), [&](const auto& l) { return l.link == link; });
      if (found == day.links.end()) found = day.links.insert(day.links.end(), {link, 0, 0});
      found->upload = traffic;
    }
    // Most traffic first, both directions together; stable_sort keeps links with equal totals in
    // their order.
    std::stable_sort(day.links.begin(), day.links.end(), [](const auto& a, const auto& b) {
      return a.download + a.upload > b.download + b.upload;
    });
    day.downloadUsers = std::move(download.users);
    day.uploadUsers = std::move(upload.users);
    day.downloadPorts = std::move(download.ports);
    day.uploadPorts = std::move(upload.ports);
    day.state = FirewallDay::State::Read;
  } catch (const std::exception& error) {
    // Partial figures are discarded: the day is reset, so an unreadable file shows only its
    // problem and not half a read.
    day = FirewallDay{};
    day.client = client;
    day.state = FirewallDay::State::Unreadable;
    day.problem = error.what();
  }
  return day;
}

MailContent dailyReportMail(const std::string& date, std::vector<FirewallDay> firewalls) {
  // Read days come before the others, then by total traffic: totals 5 and 9 put the 9 first.
  // Unread days have no links, so they tie at 0 and stable_sort keeps their given order.
  std::stable_sort(firewalls.begin(), firewalls.end(), [](const FirewallDay& a, const FirewallDay& b) {
    const bool aRead = a.state == FirewallDay::State::Read, bRead = b.state == FirewallDay::State::Read;
    if (aRead != bRead) return aRead;
    return a.download() + a.upload() > b.download() + b.upload();
  });
  const std::string day = dateText(date);
  MailContent mail;
  // One firewall reads "1 firewall"; any other count, zero included, reads "firewalls".
  mail.subject = "varizevazave traffic report " + day + " (" + std::to_string(firewalls.size()) +
                 (firewalls.size() == 1 ? " firewall)" : " firewalls)");
  const std::string title = "Traffic report of " + day;
  const std::string introduction =
      "Accepted traffic of " + day + " as the report pages show it, in the unit the firewalls log (bytes). "
      "Firewalls with the most traffic first; the tables are attached as CSV files.";
  MailTable overview{{"firewall", "download", "upload"}, {false, true, true}, {}};
  for (const FirewallDay& firewall : firewalls) {
    if (firewall.state == FirewallDay::State::Read) {
      overview.rows.push_back(
          {mailValueText(firewall.client), formatFlow(firewall.download()), formatFlow(firewall.upload())});
    } else {
      // Unread firewalls show their state text in the download column and an empty upload cell.
      overview.rows.push_back({mailValueText(firewall.client), stateText(firewall), ""});
    }
  }
  // The text and HTML parts come from the same overview and sections, so both list the firewalls
  // in the sorted order.
  mail.text = title + "\n\n" + introduction + "\n\n" + textTable(overview);
  std::string html = htmlParagraph(introduction) + htmlTable(overview);
  for (const FirewallDay& firewall : firewalls) {
    const Section section = firewallSection(firewall);
    mail.text += section.text;
    html += section.html;
  }
  mail.html = htmlDocument(title, html);
  // The attachments use the raw date, not the dashed one, in their file names.
  mail.attachments = csvAttachments(date, firewalls);
  return mail;
}

}  // namespace qv
