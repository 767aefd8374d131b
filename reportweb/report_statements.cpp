/*
 * Builds, for one traffic direction, the text lines of the traffic reports' statements over
 * logdbtbl, one vector element per line. The direction decides the dir value and, through sidesOf,
 * which columns stand for the local user, the remote end and the service port. Only fixed literals
 * and column names enter the text. Addresses, links, protocols and ports stay named parameters for
 * the caller to bind.
 */
#include "report_statements.h"

namespace qv {

// Only position 0 is download; every other index, a negative one included, counts as upload.
Direction directionOfPosition(int position) { return position == 0 ? Direction::Download : Direction::Upload; }

// These two texts are the only values placed inside a quoted literal of a statement.
const char* dirValue(Direction direction) { return direction == Direction::Download ? "in" : "out"; }

std::vector<std::string> wanRankingLines(Direction direction) {
  return {"Select  sum(mlen) as inflow, wan From logdbtbl",
          std::string(" Where handle ='ACCEPT' and dir ='") + dirValue(direction) + "'", " group by wan",
          " order by sum(mlen) desc"};
}

std::vector<std::string> wanHourlyLines(Direction direction) {
  return {"Select  sum(mlen) as inflow, rech From logdbtbl",
          std::string(" Where handle ='ACCEPT' and dir ='") + dirValue(direction) + "'", " and wan = :wan",
          " group by rech", " order by rech"};
}

ConnectionSides sidesOf(Direction direction) {
  // Download traffic arrives at the LAN user, so the user is the destination dstip and the service
  // port is the remote source port spt; upload reverses both.
  return direction == Direction::Download ? ConnectionSides{"dstip", "srcip", "spt"}
                                          : ConnectionSides{"srcip", "dstip", "dpt"};
}

std::vector<std::string> userRankingLines(Direction direction) {
  const ConnectionSides sides = sidesOf(direction);
  // Aliasing the local column as dstip keeps the result's column name the same in both directions.
  return {std::string("Select top 20 sum(mlen) as sumflow, ") + sides.local + " as dstip from logdbtbl",
          std::string(" Where handle ='ACCEPT' and dir='") + dirValue(direction) + "'",
          std::string(" group by ") + sides.local, " order by sum(mlen) desc"};
}

std::vector<std::string> userRemoteAddressLines(Direction direction) {
  const ConnectionSides sides = sidesOf(direction);
  // Downloads alias srcip as dstip; uploads already select dstip, so both results have a dstip
  // column holding the remote address.
  return {direction == Direction::Download ? "Select top 20 sum(mlen) as sumflow, srcip as dstip from logdbtbl"
                                           : "Select top 20 sum(mlen) as sumflow, dstip from logdbtbl",
          std::string(" Where handle ='ACCEPT'and dir ='") + dirValue(direction) + "'",
          std::string(" and ") + sides.local + "=:adip", std::string(" group by ") + sides.remote,
          " order by sum(mlen) desc"};
}

std::vector<std::string> userPortLines(Direction direction) {
  const ConnectionSides sides = sidesOf(direction);
  return {std::string("Select top 20 sum(mlen) as inflow, proto, ") + sides.servicePort + " as spt from logdbtbl",
          std::string(" where handle ='ACCEPT' and dir ='") + dirValue(direction) + "' and proto<>'47'",
          std::string(" and ") + sides.local + "=:adip", std::string(" group by proto, ") + sides.servicePort,
          " order by sum(mlen) desc"};
}

std::string userHourlyThirdLine(Direction direction) {
  // Has no leading blank, unlike the other lines; for download it reads "and dir ='in' and
  // dstip=:ip".
  return std::string("and dir ='") + dirValue(direction) + "' and " + sidesOf(direction).local + "=:ip";
}

namespace {

// The filter of the port sub-reports: one protocol and one service port.
std::string protocolAndPortLine(Direction direction) {
  return std::string(" and proto=:proto and ") + sidesOf(direction).servicePort + "=:port";
}

// A port sub-report's top 20 addresses of one side.
std::vector<std::string> portAddressLines(Direction direction, const char* side) {
  return {std::string("Select top 20 sum(mlen) as inflow, ") + side + " as dstip from logdbtbl",
          std::string(" Where handle ='ACCEPT' and dir ='") + dirValue(direction) + "'",
          protocolAndPortLine(direction), std::string(" group by ") + side, " order by sum(mlen) desc"};
}

}  // namespace

std::vector<std::string> portRankingLines(Direction direction) {
  const ConnectionSides sides = sidesOf(direction);
  // Groups on protocol and service port together, so TCP and UDP on the same port number are
  // separate rows.
  return {std::string("Select top 20 sum(mlen) as inflow, proto, ") + sides.servicePort + " as spt  from logdbtbl",
          std::string(" Where handle ='ACCEPT' and dir ='") + dirValue(direction) + "' and proto<>'47'",
          std::string(" group by proto, ") + sides.servicePort, " order by sum(mlen) desc"};
}

// The remote and local variants differ only in which side's column is grouped and shown.
std::vector<std::string> portRemoteAddressLines(Direction direction) {
  return portAddressLines(direction, sidesOf(direction).remote);
}

std::vector<std::string> portLocalAddressLines(Direction direction) {
  return portAddressLines(direction, sidesOf(direction).local);
}

std::string portHourlyThirdLine(Direction direction) {
  // For upload this gives "and dir ='out' and proto=:proto and dpt=:port".
  return std::string("and dir ='") + dirValue(direction) + "'" + protocolAndPortLine(direction);
}

}  // namespace qv
