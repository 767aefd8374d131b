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

// The same statement without its row limit: every group, in the same order.
ReportStatement withoutRowLimit(ReportStatement statement);
// Every group in no particular order: what a period adds up day by day
// needs no day's order, and each day file then skips sorting its groups.
ReportStatement withoutRowLimitOrOrder(ReportStatement statement);

// What a report over a period adds up, day by day: over each day file the
// day report's statement (without its row limit and its order), read from
// the day's report sums where the file has them and from its rows
// otherwise. It delivers the key fields and the sum field; a statement
// without keys gives one sum a day.
struct PeriodStatement {
  ReportStatement overDay;
  std::vector<std::string> keys;
  std::string sum;
};

// Each WAN link; each local address; each (protocol, service port) pair,
// protocol 47 left out.
PeriodStatement periodWanLinks(Direction direction);
PeriodStatement periodUsers(Direction direction);
PeriodStatement periodPorts(Direction direction);
// One local address (:adip, :ip): its remote addresses, its services and its
// days; one protocol and port (:proto, :port): its remote addresses, its
// local addresses and its days.
PeriodStatement periodUserRemoteAddresses(Direction direction);
PeriodStatement periodUserPorts(Direction direction);
PeriodStatement periodUserDays(Direction direction);
PeriodStatement periodPortRemoteAddresses(Direction direction);
PeriodStatement periodPortLocalAddresses(Direction direction);
PeriodStatement periodPortDays(Direction direction);

}  // namespace qv
