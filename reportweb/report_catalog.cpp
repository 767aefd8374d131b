/*
 * Builds the table of report pages once. makeCatalog appends one ReportDefinition per ReportId,
 * and reportDefinition finds a page's row by using its id as the index. Small helpers name the
 * column and calculation forms that rows share, so each row lists only what sets its page apart.
 * Designated initializers leave every other member at the default it has in ReportDefinition.
 */
#include "report_catalog.h"

namespace qv {
namespace {

// The grid's link column on a ranking page: a click sends the row's value.
GridColumn link(const char* field, const char* title, const char* event) { return {field, title, false, event}; }
// A plain column: field and title, with every other member of GridColumn at its default.
GridColumn text(const char* field, const char* title) { return {field, title}; }
// A sum column: the third member is set to true, the form used for every traffic column of the
// catalog.
GridColumn traffic(const char* field, const char* title) { return {field, title, true}; }

// Used by the two port lists, UserPorts and PortRanking; only PortRanking shows the `sptname`
// column it fills.
Calculation portName() { return {Calculation::Kind::PortName}; }
// `width` is the number of characters `field` holds: 50 for the computername of the local-address
// lists, 100 for the remote-address lists.
Calculation hostName(const char* field, std::size_t width) { return {Calculation::Kind::HostName, field, width}; }
// The width stays 0, as HourlyFigures has no text field. Only WanHourly passes true, so its hours
// without a sum keep a null average, while the user and port hourly pages show 0.
Calculation hourlyFigures(const char* sum, bool averageStaysNullWithoutSum) {
  return {Calculation::Kind::HourlyFigures, sum, 0, averageStaysNullWithoutSum};
}

// Rows are appended in the order of ReportId, because reportDefinition indexes this vector by the
// id: WanRanking lands at 0 and PortHourly at 9, giving kReportCount rows. A row added out of step
// with the enum would hand every later id the wrong page. Every target named in a RankingRole's
// subReports is a row with a SubReportRole, which RankingPage::openSubReport reads through
// subReport() without a check.
std::vector<ReportDefinition> makeCatalog() {
  // Built here and handed to the single static in reportCatalog.
  std::vector<ReportDefinition> catalog;
  // Each row names the page class and the session's query and connection
  // of the report as the pages were first described.

  // TiwWananaly (uiwWananaly), WananalyQry on Wananalycon: the accepted
  // traffic of each WAN link, largest first.
  catalog.push_back({.id = ReportId::WanRanking,
                     .pageName = "TiwWananaly",
                     .title = "Wan 流量統計:",
                     .clientLabel = "分析 IP:",
                     .statement = wanRanking,
                     .columns = {link("wan", "WAN", "IWDBGridColumns0Click"), traffic("inflow", "流量")},
                     .look = {.currentRowColour = "yellow"},
                     .role = RankingRole{.okButton = "IWOKbtn",
                                         .drillDown = DrillDown::GoButton,
                                         .subReports = {{"WAN 日流量分析", ReportId::WanHourly}}}});
  // TiwWandateanaly (uiwWandateanaly), WandateanalyQry on WandateanalyCon
  // with WandateanalyQryCalcFields: one WAN link hour by hour.
  catalog.push_back({.id = ReportId::WanHourly,
                     .pageName = "TiwWandateanaly",
                     .title = "Wan 日流量分析:",
                     .clientLabel = "分析IP:",
                     .statement = wanHourly,
                     .calculation = hourlyFigures("inflow", true),
                     .columns = {text("rech", "時間"), traffic("inflow", "流量"), traffic("avageflow", "平均流量")},
                     .chartField = "inflow",
                     .role = SubReportRole{.item = ReportItem::WanLink, .itemParameter = "wan"}});
  // TiwUserbillborad (uiwUserbillborad), UserbillboradQry on Userbillboradcon
  // with UserbillboradQryCalcFields: the 20 local addresses with the most traffic.
  catalog.push_back({.id = ReportId::UserRanking,
                     .pageName = "TiwUserbillborad",
                     .title = "使用者流量統計:",
                     .clientLabel = "分析IP:",
                     .statement = userRanking,
                     .calculation = hostName("computername", 50),
                     .hostNames = HostNames::BoundAfterClosing,
                     .columns = {link("dstip", "IP", "IWDBGridColumns0Click"), text("computername", "電腦名稱"),
                                 traffic("sumflow", "流量")},
                     .look = {.currentRowColour = "yellow", .scrollToCurrentRow = true},
                     .selectionBarHeight = 34,
                     .role = RankingRole{.okButton = "IWButton1",
                                         .drillDown = DrillDown::Link,
                                         .subReports = {{"使用者目地IP統計", ReportId::UserRemoteAddresses},
                                                        {"使用者Port統計", ReportId::UserPorts},
                                                        {"使用者日流量分析", ReportId::UserHourly}}}});
  // Tiwuseroutbillborad (uiwuseroutbillborad), useroutbillboradQry on
  // useroutbillboradCon with useroutbillboradQryCalcFields: one local
  // address's 20 remote addresses.
  catalog.push_back({.id = ReportId::UserRemoteAddresses,
                     .pageName = "Tiwuseroutbillborad",
                     .title = "使用者目地IP統計:",
                     .clientLabel = "分析IP:",
                     .statement = userRemoteAddresses,
                     .calculation = hostName("domainname", 100),
                     .hostNames = HostNames::BoundAfterClosing,
                     .columns = {text("dstip", "IP"), text("domainname", "電腦名稱"), traffic("sumflow", "流量")},
                     .role = SubReportRole{.item = ReportItem::LocalAddress, .itemParameter = "adip"}});
  // Tiwuserportbillborad (uiwuserportbillborad), userportbillboradQry on
  // userportbillboradCon with userportbillboradQryCalcFields: one local
  // address's 20 (protocol, service port) pairs.
  catalog.push_back({.id = ReportId::UserPorts,
                     .pageName = "Tiwuserportbillborad",
                     .title = "使用者Port統計:",
                     .clientLabel = "分析IP:",
                     .statement = userPorts,
                     .calculation = portName(),
                     .columns = {text("proto", "協定"), text("spt", "埠號"), traffic("inflow", "流量")},
                     .selectionBarHeight = 34,
                     .role = SubReportRole{.item = ReportItem::LocalAddress, .itemParameter = "adip"}});
  // Tiwuserdateanaly (uiwuserdateanaly), userdateanalyQry on userdateanalyCon
  // with userdateanalyQryCalcFields: one local address hour by hour.
  catalog.push_back({.id = ReportId::UserHourly,
                     .pageName = "Tiwuserdateanaly",
                     .title = "使用者日流量分析:",
                     .clientLabel = "Client IP:",
                     .statement = userHourly,
                     .storedStatement = userHourlyStoredLines,
                     .calculation = hourlyFigures("flow", false),
                     .columns = {text("rech", "時間"), traffic("flow", "流量"), traffic("avageflow", "平均流量")},
                     .selectionBarHeight = 34,
                     .chartField = "flow",
                     .role = SubReportRole{.item = ReportItem::LocalAddress, .itemParameter = "ip"}});
  // TIWportBillboard (uiwportBillboard), QuerySQL on ADOConnection with
  // QuerySQLCalcFields: the 20 (protocol, service port) pairs with the most
  // traffic. Its link's click handler is IWDBGrid1Columns0Click.
  catalog.push_back({.id = ReportId::PortRanking,
                     .pageName = "TIWportBillboard",
                     .title = "Port 統計:",
                     .clientLabel = "分析IP:",
                     .statement = portRanking,
                     .calculation = portName(),
                     .columns = {link("spt", "埠號", "IWDBGrid1Columns0Click"), text("sptname", " "),
                                 text("proto", "協定"), traffic("inflow", "流量")},
                     .look = {kFrameColouredTitles.titleBackground, kFrameColouredTitles.titleColour, "royalblue"},
                     .role = RankingRole{.okButton = "IWButton1",
                                         .drillDown = DrillDown::Link,
                                         .subReports = {{"Port 目地IP統計", ReportId::PortRemoteAddresses},
                                                        {"Port 使用者統計", ReportId::PortLocalAddresses},
                                                        {"Port 日流量分析", ReportId::PortHourly}},
                                         .startsWithoutResult = true}});
  // Tiwportoutaddbillborad (uiwportoutaddbillborad), portoutaddbillboradQry on
  // portoutaddbillboradcon with portoutaddbillboradQryCalcFields: one
  // service's 20 remote addresses.
  catalog.push_back({.id = ReportId::PortRemoteAddresses,
                     .pageName = "Tiwportoutaddbillborad",
                     .title = "Port 目地IP統計:",
                     .clientLabel = "分析 IP:",
                     .statement = portRemoteAddresses,
                     .calculation = hostName("computername", 100),
                     .hostNames = HostNames::BoundBeforeClosing,
                     .columns = {text("dstip", "IP"), text("computername", "網域名稱"), traffic("inflow", "流量")},
                     .look = kFrameColouredTitles,
                     .role = SubReportRole{.item = ReportItem::Service}});
  // Tiwportuserbillborad (uiwportuserbillborad), portuserbillboradQry on
  // portuserbillboradcon with portuserbillboradQryCalcFields: one service's
  // 20 local addresses.
  catalog.push_back({.id = ReportId::PortLocalAddresses,
                     .pageName = "Tiwportuserbillborad",
                     .title = "Port 使用者統計:",
                     .clientLabel = "Client IP:",
                     .statement = portLocalAddresses,
                     .calculation = hostName("computername", 50),
                     .hostNames = HostNames::BoundBeforeClosing,
                     .columns = {text("dstip", "IP"), text("computername", "電腦名稱"), traffic("inflow", "流量")},
                     .role = SubReportRole{.item = ReportItem::Service}});
  // Tiwportdateanaly (uiwportdateanaly), portdateanalyQry on portdateanalyCon
  // with portdateanalyQryCalcFields: one service hour by hour.
  catalog.push_back({.id = ReportId::PortHourly,
                     .pageName = "Tiwportdateanaly",
                     .title = "Port 日流量分析:",
                     .clientLabel = "分析 IP:",
                     .statement = portHourly,
                     .storedStatement = portHourlyStoredLines,
                     .calculation = hourlyFigures("flow", false),
                     .columns = {text("rech", "時間"), traffic("flow", "流量"), traffic("avageflow", "平均流量")},
                     .chartField = "flow",
                     .role = SubReportRole{.item = ReportItem::Service, .emptiesWithoutDayFile = true}});
  // Ten rows, one per ReportId. WanRanking opens its sub-reports through Go, and UserRanking and
  // PortRanking open them through the link. Only PortRanking starts without a result, and only
  // PortHourly empties its grid when the day file is missing.
  return catalog;
}

}  // namespace

// Every page reads its row through this function, so there is one catalog for the whole program.
const std::vector<ReportDefinition>& reportCatalog() {
  // Built on the first call and kept until the program ends; the language runs this initialization
  // once, even when threads call at the same time.
  static const std::vector<ReportDefinition> catalog = makeCatalog();
  return catalog;
}

// No range check. Each ReportId of the enum maps to one row; for example ReportId::UserPorts is 4
// and returns the fifth row pushed, the UserPorts page.
const ReportDefinition& reportDefinition(ReportId id) { return reportCatalog()[static_cast<std::size_t>(id)]; }

}  // namespace qv
