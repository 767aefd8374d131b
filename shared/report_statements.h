#pragma once

#include <string>
#include <vector>

namespace qv {

// The traffic direction of a report: position 0 of the direction list is
// download (rows with dir 'in'), any other position upload (dir 'out').
enum class Direction { Download, Upload };
Direction directionOfPosition(int position);
const char* dirValue(Direction direction);

// Which column of a day row holds each side of a connection: the local
// address (the LAN user), the remote address and the service port, by the
// direction of the traffic. Results always name an address `dstip` and a
// port `spt`, whatever the direction.
struct ConnectionSides {
  const char* local;
  const char* remote;
  const char* servicePort;
};
ConnectionSides sidesOf(Direction direction);

// A report's statement, as lines: over the day's rows (`logdbtbl`), and the
// same result from the day file's report sums (see report_sums.h), which a
// page runs instead when the day file has them.
struct ReportStatement {
  std::vector<std::string> overRows;
  std::vector<std::string> overSums;
};

// The statements that the data module stores for the hourly pages of users
// and ports; over the rows those pages replace only the third line.
const std::vector<std::string>& userHourlyStoredLines();
const std::vector<std::string>& portHourlyStoredLines();

// Texts from the browser are bound values, never part of a statement: the
// WAN link :wan, the local address :adip (:ip on the hourly page), the
// protocol :proto and the port :port. They are compared without trailing
// blanks.

// Accepted traffic per WAN link, largest first; the hours of one link.
ReportStatement wanRanking(Direction direction);
ReportStatement wanHourly(Direction direction);

// The 20 local addresses with the most traffic; for one local address its 20
// remote addresses, its 20 (protocol, service port) pairs without protocol
// 47, and its hours.
ReportStatement userRanking(Direction direction);
ReportStatement userRemoteAddresses(Direction direction);
ReportStatement userPorts(Direction direction);
ReportStatement userHourly(Direction direction);

// The 20 (protocol, service port) pairs with the most traffic, protocol 47
// left out; for one protocol and port its 20 remote and 20 local addresses,
// and its hours.
ReportStatement portRanking(Direction direction);
ReportStatement portRemoteAddresses(Direction direction);
ReportStatement portLocalAddresses(Direction direction);
ReportStatement portHourly(Direction direction);

}  // namespace qv
