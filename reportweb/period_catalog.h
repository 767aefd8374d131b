#pragma once

#include <cstddef>
#include <vector>

#include "report_statements.h"
#include "result_grid.h"

namespace qv {

// The reports over a period, one row each in the catalog below, in the menu
// group 期間統計 beside the firewall overview. Three kinds of page show them:
// the WAN links (each link's total and its days), a ranked list (of local
// addresses, services, or one of them's remote addresses, services or
// users) and the days of one local address or service.
enum class PeriodReportId {
  WanLinks,
  Users,
  UserRemoteAddresses,
  UserPorts,
  UserDays,
  Ports,
  PortRemoteAddresses,
  PortLocalAddresses,
  PortDays,
};

enum class PeriodPageKind { WanLinks, Ranking, Days };

// What a report is about, and so its fields in the selection bar: nothing,
// a local address (`adip`), or a service (`adProto` and `adPort`).
enum class PeriodItem { None, LocalAddress, Service };

// The names a ranked list shows beside its keys: host names from the
// client's host-name database, or service names from the language file.
enum class RowNames { None, HostNames, ServiceNames };

// An entry of a ranked list's `adSelect`: its caption and the report that a
// click on a row's link opens for that row.
struct PeriodSubReport {
  const char* caption;
  PeriodReportId target;
};

// The fields of a ranked list's rows, which its columns name: "rank" (the
// place in the whole ranking, 1 first), the key fields of its statement
// ("wan", "dstip", "proto", "spt"), "name", "traffic" and "share" (of the
// period's total of the list, as text such as "12.50%"). A day's rows:
// "date", "traffic", "average" (the mean per second over the day).
struct PeriodReportDefinition {
  PeriodReportId id;
  PeriodPageKind kind;
  // The page's name in its CSV download.
  const char* pageName;
  const char* title;
  PeriodStatement (*statement)(Direction direction);
  PeriodItem item = PeriodItem::None;
  // The statement parameter of a local address (the service binds :proto and :port).
  const char* addressParameter = "adip";
  RowNames names = RowNames::None;
  std::vector<GridColumn> columns = {};
  GridLook look = {};
  std::vector<PeriodSubReport> subReports = {};
};

// Every report over a period, in the order of PeriodReportId.
const std::vector<PeriodReportDefinition>& periodCatalog();
const PeriodReportDefinition& periodReport(PeriodReportId id);

// The event of a ranked list's link: its argument is the row's rank.
inline constexpr const char* kPeriodRowEvent = "periodRow";

}  // namespace qv
