/*
 * Session data module. The constructor wires each catalog report's query to its own connection,
 * adds the calculated fields its calculation needs, installs a per-row handler and sets any stored
 * statement. calculateFields fills port names, host names or hourly figures for each row. Host
 * names come from dnsnameQuery. releaseConnections closes every connection but remembers the
 * host-name database, so lookUpHostName can reopen it on demand.
 */
#include "user_session.h"

#include "program_folder.h"
#include "report_figures.h"

namespace qv {
namespace {

// A port name is cut to the 20 characters its field holds.
constexpr std::size_t kPortNameWidth = 20;

// This declares the calculated fields; the values are filled in per row by calculateFields.
void addCalculatedFields(DbQuery& query, const Calculation& calculation) {
  switch (calculation.kind) {
    case Calculation::Kind::None: return;
    case Calculation::Kind::PortName: query.addCalculatedField("sptname", kPortNameWidth); return;
    case Calculation::Kind::HostName: query.addCalculatedField(calculation.field, calculation.width); return;
    case Calculation::Kind::HourlyFigures:
      query.addCalculatedField("flowk");
      query.addCalculatedField("avageflow");
      return;
  }
}

}  // namespace

// Each report of the catalog gets the same setup, in the order of reportCatalog.
TIWUserSession::TIWUserSession() {
  for (const ReportDefinition& definition : reportCatalog()) {
    ReportData& data = report(definition.id);
    data.query.setConnection(data.connection);
    addCalculatedFields(data.query, definition.calculation);
    if (definition.calculation.kind != Calculation::Kind::None) {
      // The handler refers to the catalog entry's own calculation, not a copy, and it is set only
      // for reports that calculate something.
      data.query.setOnCalcFields(
          [this, &calculation = definition.calculation](DbQuery& query) { calculateFields(calculation, query); });
    }
    // Reports without a stored statement get theirs from their pages.
    if (definition.storedStatement) data.query.setSql(definition.storedStatement());
  }
  dnsnameQuery.setConnection(dnsnameCon);
  // The :srcip parameter is set anew for each row in lookUpHostName.
  dnsnameQuery.setSql({"Select dhostname from dnsdbtbl where srcip = :srcip"});
}

void TIWUserSession::calculateFields(const Calculation& calculation, DbQuery& query) {
  switch (calculation.kind) {
    case Calculation::Kind::None: return;
    case Calculation::Kind::PortName: lookUpPortName(query); return;
    case Calculation::Kind::HostName: lookUpHostName(query, calculation.field); return;
    case Calculation::Kind::HourlyFigures: {
      // The summed field named by the calculation yields flowk and avageflow. The flag decides
      // whether the average stays null when there is no sum.
      const HourlyFigures figures =
          hourlyFigures(query.fieldValue(calculation.field), calculation.averageStaysNullWithoutSum);
      query.setCalculatedField("flowk", figures.flowk);
      query.setCalculatedField("avageflow", figures.avageflow);
      return;
    }
  }
}

void TIWUserSession::lookUpPortName(DbQuery& query) {
  // Read anew for every row, so a change of language shows at the next query.
  const IniFile language(languageFileOf(RegEdits.ReadValue("apppath"), RegEdits.ReadValue("lan")));
  query.setCalculatedField("sptname", portName(language, query.fieldValue("proto"), query.fieldValue("spt")));
}

void TIWUserSession::releaseConnections() {
  // The file is remembered before closing. If the host-name database was not open, the previously
  // remembered path is kept.
  if (dnsnameCon.isOpen()) releasedHostNameDatabase_ = dnsnameCon.file();
  for (ReportData& data : reports_) data.connection.close();
  dnsnameCon.close();
}

void TIWUserSession::lookUpHostName(DbQuery& query, const char* targetField) {
  // The host-name database is reopened only when it is closed and a path has been remembered.
  if (!dnsnameCon.isOpen() && !releasedHostNameDatabase_.empty()) dnsnameCon.open(releasedHostNameDatabase_);
  // Closing first lets the query reopen with the new address.
  dnsnameQuery.close();
  // The address always comes from dstip, whatever field receives the name.
  dnsnameQuery.setParameter("srcip", query.fieldAsText("dstip"));
  dnsnameQuery.open();
  // An address with no row in the host-name table gets an empty name.
  query.setCalculatedField(targetField, dnsnameQuery.eof() ? std::string() : dnsnameQuery.fieldAsText("dhostname"));
}

}  // namespace qv
