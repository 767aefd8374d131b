#pragma once

#include <string>
#include <vector>

namespace qv {

// The traffic direction of a report: position 0 of the direction list is
// download (rows with dir 'in'), any other position upload (dir 'out').
enum class Direction { Download, Upload };
Direction directionOfPosition(int position);
const char* dirValue(Direction direction);

// The lines of the WAN ranking: accepted traffic per WAN link, largest first.
std::vector<std::string> wanRankingLines(Direction direction);

// The lines of the hourly traffic of one WAN link; the link is the bound
// parameter :wan, so no text from the browser becomes part of the statement.
std::vector<std::string> wanHourlyLines(Direction direction);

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

// The user reports. The typed or clicked address is the bound parameter
// :adip (:ip on the hourly page), compared without trailing blanks, so no
// text from the browser becomes part of a statement.
std::vector<std::string> userRankingLines(Direction direction);
std::vector<std::string> userRemoteAddressLines(Direction direction);
std::vector<std::string> userPortLines(Direction direction);
// The third line of the hourly page's stored statement.
std::string userHourlyThirdLine(Direction direction);

// The port reports, protocol 47 left out of the ranking. The sub-reports
// compare the protocol :proto and the port :port as text (bound values).
std::vector<std::string> portRankingLines(Direction direction);
std::vector<std::string> portRemoteAddressLines(Direction direction);
std::vector<std::string> portLocalAddressLines(Direction direction);
std::string portHourlyThirdLine(Direction direction);

}  // namespace qv
