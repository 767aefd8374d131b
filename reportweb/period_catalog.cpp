/*
 * Builds the fixed table of period reports: one definition per PeriodReportId, with its statement,
 * columns, look, and the sub-reports a ranked row's link can open. Small helpers make the
 * recurring columns, so every list names its fields the same way. The table is built once, on
 * first use. periodReport indexes it by the enum's numeric value, which works only because
 * makeCatalog pushes the definitions in exactly the enum's order.
 */
#include "period_catalog.h"

namespace qv {
namespace {

using Kind = GridColumn::Kind;

// A plain text column: the field name and the title, with every other GridColumn member left at
// its default.
GridColumn text(const char* field, const char* title) { return {field, title}; }
GridColumn rank() { return {"rank", "名次"}; }
GridColumn traffic() { return {"traffic", "流量", Kind::Traffic}; }
GridColumn share() { return {"share", "比例"}; }
// A ranked list's link: the row's key, sending the row's rank.
GridColumn link(const char* field, const char* title) { return {field, title, Kind::Text, kPeriodRowEvent, "rank"}; }

// The columns of every Days page: the date, the day's traffic, and its mean per second. Both
// figures are formatted as traffic.
std::vector<GridColumn> dayColumns() {
  return {text("date", "日期"), traffic(), {"average", "平均流量", Kind::Traffic}};
}

// The push_back calls must follow the order of PeriodReportId, because periodReport indexes this
// vector by the enum's value. Moving an entry would make its id open a different report.
std::vector<PeriodReportDefinition> makeCatalog() {
  std::vector<PeriodReportDefinition> catalog;
  // The item stays None, so the WAN page's selection bar shows no address or service field.
  catalog.push_back({.id = PeriodReportId::WanLinks,
                     .kind = PeriodPageKind::WanLinks,
                     .pageName = "PeriodWan",
                     .title = "WAN 期間流量:",
                     .statement = periodWanLinks,
                     .columns = {text("wan", "WAN"), traffic(), share()}});
  // Users has sub-reports. A click on a row's IP link opens one of the three targets for that row,
  // and each target takes item LocalAddress so it can receive the address.
  catalog.push_back({.id = PeriodReportId::Users,
                     .kind = PeriodPageKind::Ranking,
                     .pageName = "PeriodUsers",
                     .title = "使用者期間流量排行:",
                     .statement = periodUsers,
                     .names = RowNames::HostNames,
                     .columns = {rank(), link("dstip", "IP"), text("name", "電腦名稱"), traffic(), share()},
                     .look = {.currentRowColour = "yellow"},
                     .subReports = {{"使用者期間目地IP統計", PeriodReportId::UserRemoteAddresses},
                                    {"使用者期間Port統計", PeriodReportId::UserPorts},
                                    {"使用者每日流量", PeriodReportId::UserDays}}});
  catalog.push_back({.id = PeriodReportId::UserRemoteAddresses,
                     .kind = PeriodPageKind::Ranking,
                     .pageName = "PeriodUserRemoteAddresses",
                     .title = "使用者期間目地IP統計:",
                     .statement = periodUserRemoteAddresses,
                     .item = PeriodItem::LocalAddress,
                     .names = RowNames::HostNames,
                     .columns = {rank(), text("dstip", "IP"), text("name", "網域名稱"), traffic(), share()}});
  catalog.push_back({.id = PeriodReportId::UserPorts,
                     .kind = PeriodPageKind::Ranking,
                     .pageName = "PeriodUserPorts",
                     .title = "使用者期間Port統計:",
                     .statement = periodUserPorts,
                     .item = PeriodItem::LocalAddress,
                     .names = RowNames::ServiceNames,
                     .columns = {rank(), text("proto", "協定"), text("spt", "埠號"), text("name", "服務"), traffic(),
                                 share()}});
  // UserDays binds its address under the parameter name "ip" rather than the default "adip" that
  // the other local-address reports use.
  catalog.push_back({.id = PeriodReportId::UserDays,
                     .kind = PeriodPageKind::Days,
                     .pageName = "PeriodUserDays",
                     .title = "使用者每日流量:",
                     .statement = periodUserDays,
                     .item = PeriodItem::LocalAddress,
                     .addressParameter = "ip",
                     .columns = dayColumns()});
  // Unlike the others, look is given positionally here. The first two members come from
  // kFrameColouredTitles and the third sets the current row to "royalblue", which the stylesheet's
  // white-link rule matches on.
  catalog.push_back({.id = PeriodReportId::Ports,
                     .kind = PeriodPageKind::Ranking,
                     .pageName = "PeriodPorts",
                     .title = "Port 期間流量排行:",
                     .statement = periodPorts,
                     .names = RowNames::ServiceNames,
                     .columns = {rank(), link("spt", "埠號"), text("name", "服務"), text("proto", "協定"), traffic(),
                                 share()},
                     .look = {kFrameColouredTitles.titleBackground, kFrameColouredTitles.titleColour, "royalblue"},
                     .subReports = {{"Port 期間目地IP統計", PeriodReportId::PortRemoteAddresses},
                                    {"Port 期間使用者統計", PeriodReportId::PortLocalAddresses},
                                    {"Port 每日流量", PeriodReportId::PortDays}}});
  // The three Port sub-report targets take item Service, so their pages ask for a protocol and a
  // port instead of an address.
  catalog.push_back({.id = PeriodReportId::PortRemoteAddresses,
                     .kind = PeriodPageKind::Ranking,
                     .pageName = "PeriodPortRemoteAddresses",
                     .title = "Port 期間目地IP統計:",
                     .statement = periodPortRemoteAddresses,
                     .item = PeriodItem::Service,
                     .names = RowNames::HostNames,
                     .columns = {rank(), text("dstip", "IP"), text("name", "網域名稱"), traffic(), share()},
                     .look = kFrameColouredTitles});
  catalog.push_back({.id = PeriodReportId::PortLocalAddresses,
                     .kind = PeriodPageKind::Ranking,
                     .pageName = "PeriodPortLocalAddresses",
                     .title = "Port 期間使用者統計:",
                     .statement = periodPortLocalAddresses,
                     .item = PeriodItem::Service,
                     .names = RowNames::HostNames,
                     .columns = {rank(), text("dstip", "IP"), text("name", "電腦名稱"), traffic(), share()}});
  catalog.push_back({.id = PeriodReportId::PortDays,
                     .kind = PeriodPageKind::Days,
                     .pageName = "PeriodPortDays",
                     .title = "Port 每日流量:",
                     .statement = periodPortDays,
                     .item = PeriodItem::Service,
                     .columns = dayColumns()});
  return catalog;
}

}  // namespace

const std::vector<PeriodReportDefinition>& periodCatalog() {
  // Initialised once, on the first call; later calls return the same vector.
  static const std::vector<PeriodReportDefinition> catalog = makeCatalog();
  return catalog;
}

// The id's numeric value is the index; e.g. PeriodReportId::Ports, value 5, picks the sixth
// definition pushed.
const PeriodReportDefinition& periodReport(PeriodReportId id) { return periodCatalog()[static_cast<std::size_t>(id)]; }

}  // namespace qv
