/*
 * Builds the SQL of the traffic reports as lists of lines, each report in two forms: over the
 * day's rows in logdbtbl, counting only ACCEPT rows, and over the summed tables such as sumwan,
 * sumlocal and sumport, which need no handle filter. The direction picks the dir value and,
 * through sidesOf, which row columns hold the local address, the remote address and the service
 * port. Period statements reuse the day statements, cutting the row limit and order clauses out of
 * the text, and name the result columns a period adds up.
 */
#include "report_statements.h"

#include <algorithm>

#include "ascii_case.h"
#include "trim.h"

namespace qv {
namespace {

std::string dirFilter(const char* prefix, Direction direction) {
  // The prefix opens the quote the dir value closes: " Where dir ='" with Upload gives " Where dir
  // ='out'".
  return std::string(prefix) + dirValue(direction) + "'";
}

// The filter of the port sub-reports over the rows: one protocol and one
// service port.
std::string protocolAndPortLine(Direction direction) {
  // Over the rows the port is the direction's service-port column; the sum tables call it port.
  return std::string(" and proto=:proto and ") + sidesOf(direction).servicePort + "=:port";
}

std::vector<std::string> withThirdLine(std::vector<std::string> lines, std::string third) {
  // Needs at least three lines; both stored hourly statements have five, the third holding their
  // dir and address filter.
  lines[2] = std::move(third);
  return lines;
}

// A port sub-report's top 20 addresses of one side.
ReportStatement portAddresses(Direction direction, const char* rowColumn, const char* sumTable,
                              const char* sumColumn) {
  // Both forms name the address dstip, so a page reads the same column from either.
  return {{std::string("Select top 20 sum(mlen) as inflow, ") + rowColumn + " as dstip from logdbtbl",
           dirFilter(" Where handle ='ACCEPT' and dir ='", direction), protocolAndPortLine(direction),
           std::string(" group by ") + rowColumn, std::string(" order by sum(mlen) desc, ") + rowColumn},
          {std::string("Select top 20 sum(mlen) as inflow, ") + sumColumn + " as dstip from " + sumTable,
           dirFilter(" Where dir ='", direction), " and proto=:proto and port=:port",
           std::string(" group by ") + sumColumn, std::string(" order by sum(mlen) desc, ") + sumColumn}};
}

}  // namespace

// Only position 0 is download; negative and larger positions are upload.
Direction directionOfPosition(int position) { return position == 0 ? Direction::Download : Direction::Upload; }

const char* dirValue(Direction direction) { return direction == Direction::Download ? "in" : "out"; }

ConnectionSides sidesOf(Direction direction) {
  // Download takes the local address from dstip and the port from spt; upload takes the local
  // address from srcip and the port from dpt.
  return direction == Direction::Download ? ConnectionSides{"dstip", "srcip", "spt"}
                                          : ConnectionSides{"srcip", "dstip", "dpt"};
}

ReportStatement wanRanking(Direction direction) {
  return {{"Select  sum(mlen) as inflow, wan From logdbtbl", dirFilter(" Where handle ='ACCEPT' and dir ='", direction),
           " group by wan", " order by sum(mlen) desc, wan"},
          {"Select sum(mlen) as inflow, wan From sumwan", dirFilter(" Where dir ='", direction), " group by wan",
           " order by sum(mlen) desc, wan"}};
}

ReportStatement wanHourly(Direction direction) {
  return {{"Select  sum(mlen) as inflow, rech From logdbtbl", dirFilter(" Where handle ='ACCEPT' and dir ='", direction),
           " and wan = :wan", " group by rech", " order by rech"},
          {"Select sum(mlen) as inflow, rech From sumwan", dirFilter(" Where dir ='", direction), " and wan = :wan",
           " group by rech", " order by rech"}};
}

ReportStatement userRanking(Direction direction) {
  const ConnectionSides sides = sidesOf(direction);
  // The row column is renamed dstip, as the sum form renames localip, whatever the direction.
  return {{std::string("Select top 20 sum(mlen) as sumflow, ") + sides.local + " as dstip from logdbtbl",
           dirFilter(" Where handle ='ACCEPT' and dir='", direction), std::string(" group by ") + sides.local,
           std::string(" order by sum(mlen) desc, ") + sides.local},
          {"Select top 20 sum(mlen) as sumflow, localip as dstip from sumlocal", dirFilter(" Where dir='", direction),
           " group by localip", " order by sum(mlen) desc, localip"}};
}

ReportStatement userRemoteAddresses(Direction direction) {
  const ConnectionSides sides = sidesOf(direction);
  // Upload already selects dstip, so only download needs to rename srcip.
  return {{direction == Direction::Download ? "Select top 20 sum(mlen) as sumflow, srcip as dstip from logdbtbl"
                                            : "Select top 20 sum(mlen) as sumflow, dstip from logdbtbl",
           dirFilter(" Where handle ='ACCEPT'and dir ='", direction), std::string(" and ") + sides.local + "=:adip",
           std::string(" group by ") + sides.remote, std::string(" order by sum(mlen) desc, ") + sides.remote},
          {"Select top 20 sum(mlen) as sumflow, remoteip as dstip from sumlocalremote", dirFilter(" Where dir ='", direction),
           " and localip=:adip", " group by remoteip", " order by sum(mlen) desc, remoteip"}};
}

ReportStatement userPorts(Direction direction) {
  const ConnectionSides sides = sidesOf(direction);
  return {{std::string("Select top 20 sum(mlen) as inflow, proto, ") + sides.servicePort + " as spt from logdbtbl",
           dirFilter(" where handle ='ACCEPT' and dir ='", direction) + " and proto<>'47'",
           std::string(" and ") + sides.local + "=:adip", std::string(" group by proto, ") + sides.servicePort,
           std::string(" order by sum(mlen) desc, proto, ") + sides.servicePort},
          {"Select top 20 sum(mlen) as inflow, proto, port as spt from sumlocalport",
           dirFilter(" where dir ='", direction) + " and proto<>'47'", " and localip=:adip", " group by proto, port",
           " order by sum(mlen) desc, proto, port"}};
}

const std::vector<std::string>& userHourlyStoredLines() {
  // userHourly replaces this third line, so its :dir binding and fixed dstip column never reach
  // the rows statement built here.
  static const std::vector<std::string> lines = {"Select  sum(mlen) as flow, rech from logdbtbl",
                                                 "Where handle = 'ACCEPT' ", "and dir =:dir and dstip=:ip",
                                                 "group by rech", "order by rech"};
  return lines;
}

const std::vector<std::string>& portHourlyStoredLines() {
  static const std::vector<std::string> lines = {"Select  sum(mlen) as flow, rech from logdbtbl",
                                                 "Where handle = 'ACCEPT'",
                                                 "and dir =:dir and proto=:proto and dpt=:pt", "group by rech",
                                                 "order by rech"};
  return lines;
}

ReportStatement userHourly(Direction direction) {
  // For Upload the third line becomes "and dir ='out' and srcip=:ip"; the first two and last two
  // stored lines are kept.
  return {withThirdLine(userHourlyStoredLines(),
                        dirFilter("and dir ='", direction) + " and " + sidesOf(direction).local + "=:ip"),
          {"Select sum(mlen) as flow, rech from sumlocal", dirFilter(" Where dir ='", direction) + " and localip=:ip",
           " group by rech", " order by rech"}};
}

ReportStatement portRanking(Direction direction) {
  const ConnectionSides sides = sidesOf(direction);
  return {{std::string("Select top 20 sum(mlen) as inflow, proto, ") + sides.servicePort + " as spt  from logdbtbl",
           dirFilter(" Where handle ='ACCEPT' and dir ='", direction) + " and proto<>'47'",
           std::string(" group by proto, ") + sides.servicePort,
           std::string(" order by sum(mlen) desc, proto, ") + sides.servicePort},
          {"Select top 20 sum(mlen) as inflow, proto, port as spt from sumport",
           dirFilter(" Where dir ='", direction) + " and proto<>'47'", " group by proto, port",
           " order by sum(mlen) desc, proto, port"}};
}

ReportStatement portRemoteAddresses(Direction direction) {
  return portAddresses(direction, sidesOf(direction).remote, "sumportremote", "remoteip");
}

ReportStatement portLocalAddresses(Direction direction) {
  return portAddresses(direction, sidesOf(direction).local, "sumportlocal", "localip");
}

ReportStatement portHourly(Direction direction) {
  // For Download the third line becomes "and dir ='in' and proto=:proto and spt=:port", so the
  // stored dpt column gives way to the direction's port.
  return {withThirdLine(portHourlyStoredLines(), dirFilter("and dir ='", direction) + protocolAndPortLine(direction)),
          {"Select sum(mlen) as flow, rech from sumport",
           dirFilter(" Where dir ='", direction) + " and proto=:proto and port=:port", " group by rech",
           " order by rech"}};
}

ReportStatement withoutRowLimit(ReportStatement statement) {
  for (auto* lines : {&statement.overRows, &statement.overSums}) {
    std::string& first = lines->front();
    // Only the first "top 20 " on the first line goes, its 7 characters; a line without one is
    // left as it is.
    if (const std::size_t top = first.find("top 20 "); top != std::string::npos) first.erase(top, 7);
  }
  return statement;
}

ReportStatement withoutRowLimitOrOrder(ReportStatement statement) {
  statement = withoutRowLimit(std::move(statement));
  for (auto* lines : {&statement.overRows, &statement.overSums}) {
    std::erase_if(*lines, [](const std::string& line) {
      // A line is dropped when, trimmed of blanks and controls and lowered, it starts with "order
      // by", so " order by sum(mlen) desc, wan" goes whatever its case or leading spaces.
      return lowerAscii(trimBlanksAndControls(line)).starts_with("order by");
    });
  }
  return statement;
}

PeriodStatement periodWanLinks(Direction direction) {
  // Keys and sum name result columns, the aliases the statements give: wan and inflow.
  return {withoutRowLimitOrOrder(wanRanking(direction)), {"wan"}, "inflow"};
}

PeriodStatement periodUsers(Direction direction) {
  return {withoutRowLimitOrOrder(userRanking(direction)), {"dstip"}, "sumflow"};
}

PeriodStatement periodPorts(Direction direction) {
  // Ports key on two columns, so one (proto, spt) pair adds up across days as one group.
  return {withoutRowLimitOrOrder(portRanking(direction)), {"proto", "spt"}, "inflow"};
}

PeriodStatement periodUserRemoteAddresses(Direction direction) {
  return {withoutRowLimitOrOrder(userRemoteAddresses(direction)), {"dstip"}, "sumflow"};
}

PeriodStatement periodUserPorts(Direction direction) {
  return {withoutRowLimitOrOrder(userPorts(direction)), {"proto", "spt"}, "inflow"};
}

PeriodStatement periodUserDays(Direction direction) {
  // The empty key list marks a days statement; the hourly statement's group by rech stays in its
  // text.
  return {withoutRowLimitOrOrder(userHourly(direction)), {}, "flow"};
}

PeriodStatement periodPortRemoteAddresses(Direction direction) {
  return {withoutRowLimitOrOrder(portRemoteAddresses(direction)), {"dstip"}, "inflow"};
}

PeriodStatement periodPortLocalAddresses(Direction direction) {
  // Both port address lists return their address as dstip, so the local one keys on dstip too.
  return {withoutRowLimitOrOrder(portLocalAddresses(direction)), {"dstip"}, "inflow"};
}

PeriodStatement periodPortDays(Direction direction) {
  return {withoutRowLimitOrOrder(portHourly(direction)), {}, "flow"};
}

}  // namespace qv
