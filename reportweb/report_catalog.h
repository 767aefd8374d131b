#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "report_statements.h"
#include "result_grid.h"

namespace qv {

// The report pages, one row each in the catalog below. A page is one of two
// kinds: a ranking page lists totals and opens sub-reports of its rows; a
// sub-report page reports on one item (a WAN link, a local address, a
// service). Everything that sets one page apart from another is in its row.
enum class ReportId {
  WanRanking,
  WanHourly,
  UserRanking,
  UserRemoteAddresses,
  UserPorts,
  UserHourly,
  PortRanking,
  PortRemoteAddresses,
  PortLocalAddresses,
  PortHourly,
};
inline constexpr std::size_t kReportCount = 10;

// Whether a page shows host names, and in which order it prepares a run:
// the user pages close their query before they bind the host-name database
// and the day file; the port sub-reports bind both first, so that a file
// that cannot be opened leaves their earlier result on view.
enum class HostNames { NotShown, BoundAfterClosing, BoundBeforeClosing };

// What the session's query of a report adds to each row it reads.
struct Calculation {
  enum class Kind {
    None,
    PortName,       // `sptname`: the service name of the row's protocol and port, from the language file
    HostName,       // `field`: the host name of the row's `dstip`, from the client's host-name database
    HourlyFigures,  // `flowk` and `avageflow` of the hour's sum in `field`
  };
  Kind kind = Kind::None;
  const char* field = nullptr;
  // HostName: the characters `field` holds.
  std::size_t width = 0;
  // HourlyFigures: a row without a sum leaves `avageflow` null (0 otherwise).
  bool averageStaysNullWithoutSum = false;
};

// How a ranking page opens its sub-reports: a click on a row's link selects
// the row and the Go button opens the sub-report chosen in `adSelect` (grid
// above the sub-report bar); or the click opens it at once (sub-report bar
// above the grid, Go never shown).
enum class DrillDown { GoButton, Link };

// An entry of a ranking page's `adSelect`: its caption and the page it opens.
struct SubReportEntry {
  const char* caption;
  ReportId target;
};

struct RankingRole {
  // The Ok button's name, the event the browser sends for it.
  const char* okButton;
  DrillDown drillDown;
  std::vector<SubReportEntry> subReports;
  // A new page shows no result, even when the session's query holds one.
  bool startsWithoutResult = false;
};

// What a sub-report is about, and so its fields in the selection bar: the
// WAN link `adWan`, the local address `adip`, or the service (protocol
// `adProto` and port `adPort`, between the date and the direction).
enum class ReportItem { WanLink, LocalAddress, Service };

struct SubReportRole {
  ReportItem item;
  // The parameter of the statement that the item text is bound to (the
  // service binds :proto and :port).
  const char* itemParameter = nullptr;
  // Ok empties the grid when the day file is missing, instead of keeping
  // the result on view.
  bool emptiesWithoutDayFile = false;
};

struct ReportDefinition {
  ReportId id;
  // The page's class name: in the name of its CSV download.
  const char* pageName;
  const char* title;
  // The label before `adClinetip`.
  const char* clientLabel;
  // The statement over the day file's rows and over its report sums.
  ReportStatement (*statement)(Direction direction);
  // The statement the session's query holds before the page first runs
  // (hourly pages replace its third line); nullptr: none.
  const std::vector<std::string>& (*storedStatement)() = nullptr;
  Calculation calculation = {};
  HostNames hostNames = HostNames::NotShown;
  std::vector<GridColumn> columns;
  GridLook look = {};
  // In pixels.
  int selectionBarHeight = 38;
  // The sum field drawn as an hourly bar chart above the grid; nullptr: no chart.
  const char* chartField = nullptr;
  std::variant<RankingRole, SubReportRole> role;

  const RankingRole* ranking() const { return std::get_if<RankingRole>(&role); }
  const SubReportRole* subReport() const { return std::get_if<SubReportRole>(&role); }
};

// Every report page, in the order of ReportId.
const std::vector<ReportDefinition>& reportCatalog();
const ReportDefinition& reportDefinition(ReportId id);

}  // namespace qv
